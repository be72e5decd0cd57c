# Sourced with the Wine root folder in $tavio_wine_root: the environment every
# Wine run uses.
export WINEPREFIX="$tavio_wine_root/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# A ja_JP.UTF-8 locale of our own makes code page 932, fonts and LCMapStringEx
# behave as on a Japanese Windows.
export LOCPATH="$tavio_wine_root/locale"
export LANG=ja_JP.UTF-8
export LC_ALL=ja_JP.UTF-8
