"""Frequency signals that order the words of one reading.

Raw lexicon costs alone order homophones badly (an analyser's cost says how
cheap a word is to place in a sentence, not how often people write it), so a
word is judged by three signals together:

- g: how good the word's UniDic cost is against the other words of its part
  of speech (cost minus the class median, turned into a percentile; 1 best);
- EDICT's common-word flag;
- a compound count: how many headwords of the lexicons contain the word,
  which favours the everyday word of a reading (橋 is in hundreds of
  headwords, 箸 in a handful).
"""

import collections

from inputs import has_kanji

# g for a word that UniDic does not know: below the median, above the rare.
UNKNOWN_G = 0.3


class UnidicSignal:
    def __init__(self, rows):
        """rows: the tuples of inputs.read_unidic."""
        by_class = collections.defaultdict(list)
        kept = []
        for surface, cost, pos, cform, base, reading, goshu in rows:
            if pos[0] in ("補助記号", "記号", "空白"):
                continue
            # Katakana spellings of native words carry very low costs in the
            # lexicon (they stand in for unknown words); they would outrank
            # the usual spelling, so only loanwords keep their katakana rows.
            if goshu != "外" and any(0x30A1 <= ord(c) <= 0x30FA for c in base):
                continue
            cls = (pos[0], pos[1], pos[2], cform)
            by_class[cls].append(cost)
            kept.append((surface, cost, pos, cform, base, reading, cls))
        medians = {}
        for cls, costs in by_class.items():
            costs.sort()
            medians[cls] = costs[len(costs) // 2]
        best = {}
        raw = {}
        self.pos = {}
        self.surfaces = set()
        for surface, cost, pos, cform, base, reading, cls in kept:
            key = (base, reading)
            norm = cost - medians[cls]
            if key not in best or norm < best[key]:
                best[key] = norm
                self.pos[key] = pos
            if key not in raw or cost < raw[key]:
                raw[key] = cost
            self.surfaces.add(surface)
        self.norm = best
        self.cost = raw
        order = sorted(best.items(), key=lambda kv: (kv[1], kv[0]))
        n = max(1, len(order) - 1)
        self.g_values = {}
        # Equal normalised costs share one percentile so that g never depends
        # on the order of the lexicon's lines.
        i = 0
        while i < len(order):
            j = i
            while j + 1 < len(order) and order[j + 1][1] == order[i][1]:
                j += 1
            g = 1.0 - i / n
            for k in range(i, j + 1):
                self.g_values[order[k][0]] = g
            i = j + 1
        self.lemmas = set(best)
        self.words = {w for w, _ in best}

    def knows(self, word, reading):
        return (word, reading) in self.norm

    def g(self, word, reading):
        return self.g_values.get((word, reading), UNKNOWN_G)

    def unidic_cost(self, word, reading):
        return self.cost.get((word, reading), 1 << 20)


class IpadicSignal:
    """The same percentile over IPADIC costs (base forms, class = POS pair)."""

    def __init__(self, rows):
        by_class = collections.defaultdict(list)
        kept = []
        for r in rows:
            if r.cform not in ("*", "基本形") or not r.reading:
                continue
            cls = (r.pos[0], r.pos[1])
            by_class[cls].append(r.cost)
            kept.append((r.surface, r.reading, r.cost, cls))
        medians = {}
        for cls, costs in by_class.items():
            costs.sort()
            medians[cls] = costs[len(costs) // 2]
        best = {}
        for surface, reading, cost, cls in kept:
            key = (surface, reading)
            norm = cost - medians[cls]
            if key not in best or norm < best[key]:
                best[key] = norm
        order = sorted(best.items(), key=lambda kv: (kv[1], kv[0]))
        n = max(1, len(order) - 1)
        self.g_values = {}
        i = 0
        while i < len(order):
            j = i
            while j + 1 < len(order) and order[j + 1][1] == order[i][1]:
                j += 1
            for k in range(i, j + 1):
                self.g_values[order[k][0]] = 1.0 - i / n
            i = j + 1

    def g(self, word, reading):
        return self.g_values.get((word, reading), UNKNOWN_G)


def compound_counts(words, headwords, max_len=8):
    """For each word, how many distinct headwords contain it (other than itself)."""
    wanted = {w for w in words if w}
    counts = collections.Counter()
    for h in headwords:
        if len(h) < 2:
            continue
        seen = set()
        n = len(h)
        for i in range(n):
            for j in range(i + 1, min(n, i + max_len) + 1):
                if j - i == n:
                    continue
                s = h[i:j]
                if s in wanted and s not in seen:
                    seen.add(s)
        for s in seen:
            counts[s] += 1
    return counts


def _ranks(values, reverse):
    """Competition ranks (1, 2, 2, 4) of values; reverse=True ranks big first."""
    order = sorted(range(len(values)), key=lambda i: values[i], reverse=reverse)
    ranks = [0] * len(values)
    for pos, i in enumerate(order):
        if pos > 0 and values[order[pos - 1]] == values[i]:
            ranks[i] = ranks[order[pos - 1]]
        else:
            ranks[i] = pos
    return ranks


class Ranker:
    """Orders the words of one reading, best first."""

    def __init__(self, unidic, ipadic, counts, common, overrides):
        self.unidic = unidic
        self.ipadic = ipadic
        self.counts = counts
        self.common = common  # set of (word, reading) with EDICT's (P)
        self.overrides = overrides  # reading -> [word, ...] best first

    def order(self, reading, words, use_common=True):
        words = sorted(set(words))
        if not words:
            return []
        g = [self.unidic.g(w, reading) for w in words]
        gi = [self.ipadic.g(w, reading) for w in words]
        cc = [self.counts.get(w, 0) if has_kanji(w) else 0 for w in words]
        rg = _ranks(g, True)
        ri = _ranks(gi, True)
        rc = _ranks(cc, True)
        # A spelling with 御 loses to the same word written with ご or お.
        variant = [1 if w.startswith("御") and any(
            x[1:] == w[1:] and x[0] in "ごお" for x in words) else 0 for w in words]
        preferred = self.overrides.get(reading, [])

        def key(i):
            w = words[i]
            pref = preferred.index(w) if w in preferred else len(preferred)
            p = 0 if (not use_common or (w, reading) in self.common) else 1
            return (pref, p, variant[i], rg[i] + ri[i] + rc[i], -(g[i] + gi[i]), w)

        return [words[i] for i in sorted(range(len(words)), key=key)]
