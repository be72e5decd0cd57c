# Sourced with the Wine root folder as $1: the environment every Wine run uses.
export WINEPREFIX="$1/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# A ja_JP.UTF-8 locale of our own makes code page 932, fonts and LCMapStringEx
# behave as on a Japanese Windows.
export LOCPATH="$1/locale"
export LANG=ja_JP.UTF-8
export LC_ALL=ja_JP.UTF-8
