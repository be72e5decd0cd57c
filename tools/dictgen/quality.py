"""Checks the generated texts against the quality table.

The check orders the exact entries of one reading the way the conversion
engine orders its exact candidates in the plain mode: every source's entries
for the reading are merged and sorted by effective score (a base by kind
plus the stored score plus a kind bonus), then kind priority, then stored
score, then the word's bytes; repeated words are dropped, and the first
exact translation moves up to the second place when it is not already on the
first page of five. Predictions and compounds are left out: the table judges
the data, not the search. A reading of six kana or more without an exact entry
(the generator leaves long forms such as 勉強しています to the sentence
conversion) is judged by its sentence conversion.

The sentence check converts everyday sentences with the engine's greedy
sentence conversion; every one must come out as written.

quality.tsv rows: reading, TAB, check ("first" or "top5"), TAB, words
(several separated by " | " mean any of them), TAB, group.
"""

import os
import unicodedata

# Category -> (exact base, bonus in the plain mode, priority).
GENERAL, PERSON, PLACE, STATION, TRANSLATION, EMOJI = 0, 1, 2, 3, 4, 7
KIND = {
    GENERAL: (20000, 0, 3),
    PERSON: (8000, 2500, 5),
    PLACE: (8000, 2500, 5),
    STATION: (8000, 2500, 5),
    TRANSLATION: (8000, 1000, 4),
    EMOJI: (6000, 500, 2),
}

# Source number -> (texts, default category, kind column).
SOURCES = [
    (1, ["core.tsv"], GENERAL, False),
    (2, ["main.tsv", "main_supplementary.tsv"], GENERAL, False),
    (3, ["loanwords.tsv"], GENERAL, False),
    (4, ["emoji.tsv"], EMOJI, False),
    (5, ["person_names.tsv", "person_names_supplementary.tsv"], PERSON, False),
    (6, ["places.tsv", "places_supplementary.tsv"], PLACE, True),
    (7, ["translations.tsv", "translations_supplementary.tsv"], TRANSLATION, False),
]


def fold_hiragana(text):
    return "".join(chr(ord(c) - 0x60) if 0x30A1 <= ord(c) <= 0x30F6 else c
                   for c in text)


def fold_katakana(text):
    return "".join(chr(ord(c) + 0x60) if 0x3041 <= ord(c) <= 0x3096 else c
                   for c in text)


def _strip(text):
    # Unicode white space, as the service trims it.
    ws = "\t\n\v\f\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005" \
         "\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000"
    return text.strip(ws)


def _score(field):
    body = field[1:] if field.startswith("+") else field
    if not body or not body.isascii() or not body.isdigit():
        return 100
    v = int(body)
    return v if v <= 0xFFFFFFFF else 100


def _key(reading, category):
    if category == TRANSLATION and reading.isascii():
        return reading.lower()
    return fold_hiragana(reading)


def parse(texts, category, kind_column):
    """A reading map as the service's parser builds it: key -> [(word, score, cat)]."""
    out = {}
    for text in texts:
        for line in text.split("\n"):
            line = _strip(line)
            if not line or line.startswith("#"):
                continue
            f = line.split("\t")
            if len(f) < 3:
                continue
            cat = category
            if kind_column and len(f) >= 4:
                cat = {"place": PLACE, "station": STATION}.get(f[3], category)
            reading, word = _strip(f[0]), _strip(f[1])
            score = _score(f[2])
            out.setdefault(_key(reading, cat), []).append((word, score, cat))
            if cat == TRANSLATION:
                rkey = _key(word, cat)
                folded = fold_hiragana(reading)
                if all(0x3041 <= ord(c) <= 0x3096 or c == "ー" for c in folded):
                    rword = fold_katakana(folded)
                else:
                    rword = reading
                if rkey and rword and rword != word:
                    out.setdefault(rkey, []).append((rword, score, cat))
    for entries in out.values():
        entries.sort(key=lambda e: -e[1])  # stable, as the service sorts
    return out


def load(data_dir):
    maps = {}
    for number, names, category, kind_column in SOURCES:
        texts = []
        for name in names:
            with open(os.path.join(data_dir, name), encoding="utf-8") as f:
                texts.append(f.read())
        maps[number] = parse(texts, category, kind_column)
    return maps


def exact_candidates(maps, query):
    """The exact entries of one query, in the engine's plain-mode order."""
    query = _strip(query)
    cands = []
    if query.isascii():
        # A typed Latin query: its translations carry 2000 more score.
        for word, score, cat in maps[7].get(query.lower(), []):
            cands.append((word, min(score + 2000, 0xFFFFFFFF), cat))
        key = query
    else:
        key = fold_hiragana(query)
        for word, score, cat in maps[7].get(key, []):
            cands.append((word, score, cat))
    for n in (1, 2, 3, 4, 5, 6):
        cands.extend(maps[n].get(key, []))

    def order(c):
        word, score, cat = c
        base, bonus, priority = KIND[cat]
        return (-(base + score + bonus), -priority, -score, word.encode("utf-8"))

    cands.sort(key=order)
    seen = set()
    out = []
    for c in cands:
        if c[0] and c[0] not in seen:
            seen.add(c[0])
            out.append(c)
    for i, c in enumerate(out):
        if c[2] == TRANSLATION:
            if i >= 5:
                out.insert(1, out.pop(i))
            break
    words = [c[0] for c in out]
    if not any(c[2] != TRANSLATION for c in out) and len(key) >= 6 and not query.isascii():
        sentence = convert_sentence(maps, key)
        if sentence:
            words.insert(0, sentence)
    return words


def read_table(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            reading, check, words, group = line.split("\t")
            rows.append((reading, check, [w.strip() for w in words.split("|")], group))
    return rows


def evaluate(data_dir, table_dir):
    maps = load(data_dir)
    rows = read_table(os.path.join(table_dir, "quality.tsv"))
    misses = []
    for reading, check, words, group in rows:
        got = exact_candidates(maps, reading)
        if check == "first":
            ok = bool(got) and got[0] in words
        else:
            ok = any(w in got[:5] for w in words)
        if not ok:
            misses.append((group, reading, check, words, got[:5]))
    return rows, misses


# Everyday sentences (reading, the conversion they must get).
SENTENCES = [
    ("わたしはがくせいです", "私は学生です"),
    ("きょうはいいてんきですね", "今日はいい天気ですね"),
    ("あしたがっこうにいきます", "明日学校に行きます"),
    ("ありがとうございます", "ありがとうございます"),
    ("よろしくおねがいします", "よろしくお願いします"),
    ("でんわばんごうをおしえてください", "電話番号を教えてください"),
    ("きのうはあめがふった", "昨日は雨が降った"),
    ("おはようございます", "おはようございます"),
    ("きょうはなんようびですか", "今日は何曜日ですか"),
    ("あしたははれです", "明日は晴れです"),
    ("これはいくらですか", "これはいくらですか"),
    ("なんじにあいましょうか", "何時に会いましょうか"),
    ("えきのまえでまっています", "駅の前で待っています"),
    ("しゅくだいをわすれました", "宿題を忘れました"),
    ("かぜをひいてしまいました", "風邪を引いてしまいました"),
    ("おかねがたりません", "お金が足りません"),
    ("といれはどこですか", "トイレはどこですか"),
    ("かいぎはなんじからですか", "会議は何時からですか"),
    ("ちょっとまってください", "ちょっと待ってください"),
    ("だいじょうぶですか", "大丈夫ですか"),
    ("おちゃをのみませんか", "お茶を飲みませんか"),
    ("ともだちとあそびます", "友達と遊びます"),
    ("へやをそうじします", "部屋を掃除します"),
    ("わたしのなまえはたなかです", "私の名前は田中です"),
    ("きょうはさむいですね", "今日は寒いですね"),
    ("でんしゃにのりおくれました", "電車に乗り遅れました"),
    ("まいにちかいしゃにいきます", "毎日会社に行きます"),
    ("よくわかりません", "よく分かりません"),
    ("もういちどおねがいします", "もう一度お願いします"),
    ("それはなんですか", "それはなんですか"),
    ("あしたのよていはどうですか", "明日の予定はどうですか"),
    ("かれはせんせいです", "彼は先生です"),
    ("かのじょはがくせいです", "彼女は学生です"),
    ("しんぶんをよみます", "新聞を読みます"),
    ("おんがくをききます", "音楽を聞きます"),
    ("てんきよほうではあめです", "天気予報では雨です"),
    ("あさごはんをたべました", "朝ごはんを食べました"),
    ("にほんごをべんきょうしています", "日本語を勉強しています"),
    ("でんしゃでいきます", "電車で行きます"),
    ("きょうはあめがふっています", "今日は雨が降っています"),
]


def report(data_dir, table_dir, max_misses=200):
    """Prints the misses and the hit rate; True when it reaches the floor
    and every sentence converts as written."""
    rows, misses = evaluate(data_dir, table_dir)
    with open(os.path.join(table_dir, "quality_floor.txt")) as f:
        floor = float(f.read().split()[0])
    hits = len(rows) - len(misses)
    rate = hits / len(rows) if rows else 0.0
    for group, reading, check, words, got in misses[:max_misses]:
        print(f"miss [{group}] {reading} {check} {'|'.join(words)}: got {' '.join(got)}")
    by_group = {}
    for _, _, _, group in rows:
        by_group.setdefault(group, [0, 0])[0] += 1
    for group, *_ in misses:
        by_group[group][1] += 1
    print("groups: " + ", ".join(f"{g} {n - m}/{n}" for g, (n, m) in sorted(by_group.items())))
    print(f"quality: {hits}/{len(rows)} = {rate:.4f} (floor {floor:.4f})")
    maps = load(data_dir)
    wrong = 0
    for reading, want in SENTENCES:
        got = convert_sentence(maps, reading) or reading
        if got != want:
            wrong += 1
            print(f"miss [sentence] {reading}: want {want}, got {got}")
    print(f"sentences: {len(SENTENCES) - wrong}/{len(SENTENCES)}")
    return rate >= floor and wrong == 0


KEPT_KANA = set("はがをにへとでもやのねよかただてう") | {
    "はい", "ます", "です", "ない", "たい", "れる", "よう", "られる"}


def greedy_convert(best_word, reading):
    """The engine's greedy sentence conversion of a hiragana reading:
    best_word(segment) gives a segment's best word in sources 1 to 6, or
    None. "" when nothing converts."""
    out = []
    p = 0
    n = len(reading)
    matched = 0
    while p < n:
        c = reading[p]
        if not (0x3041 <= ord(c) <= 0x3096 or c == "ー"):
            out.append(c)
            p += 1
            continue
        for e in range(min(n, p + 16), p, -1):
            seg = reading[p:e]
            word = best_word(seg)
            if word is not None:
                out.append(seg if seg in KEPT_KANA else word)
                matched += 1
                p = e
                break
        else:
            out.append(c)
            p += 1
    text = "".join(out)
    return text if matched and text != reading else ""


def convert_sentence(maps, reading):
    """The engine's greedy sentence conversion over sources 1 to 6."""
    def best_word(seg):
        entries = []
        for source in (1, 2, 3, 4, 5, 6):
            entries.extend(maps[source].get(seg, []))
        if not entries:
            return None
        return min(entries, key=lambda x: (-x[1], x[0].encode("utf-8")))[0]
    return greedy_convert(best_word, reading)


def sentences(data_dir, readings):
    maps = load(data_dir)
    for r in readings:
        print(f"{r} -> {convert_sentence(maps, r)}")
