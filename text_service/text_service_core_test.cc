/*
 * Plays written key sequences through the text service core, joined to fakes for the document, the
 * settings and the candidates service, and compares what reaches the application, the window and
 * the service. A table holds the key-driven cases: each row gets a fresh driver, and its steps run
 * in order on it, so a step starts from the composition, settings and unanswered requests that
 * earlier steps left. The tests after the table call the core directly or alter the fakes, for
 * cases such as a null context or a hand-made answer. Expectations are compared as plain text, so
 * they must follow the fakes' notation exactly.
 */
#include "text_service/text_service_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/text_service/scenario_string_mapper.h"
#include "testing/text_service/text_service_fakes.h"
#include "text_service/virtual_keys.h"

namespace TavioIME {
namespace {

using testing::KeyScenarioDriver;
using testing::ScenarioStringMapper;
using testing::ServiceBehaviour;
using testing::StateFromText;
using testing::StepResult;

// One step: the keys played, then what is expected after them.
struct Step {
  // Plain letters are typed as they stand; other keys go in angle brackets, with S-, C- and A- for
  // Shift, Ctrl and Alt, and +r for the repeat of a held key. <deliver> is no key: it lets answers
  // held by a Late service arrive, and <deliver1> lets in just the oldest. In StaleAnswerIsDropped
  // the first <deliver1> brings the answer for kan while the buffer is already kanj, so nothing is
  // shown.
  const char* keys;
  // A key the core eats leaves no trace here, so "" asserts that nothing got through. With five
  // candidates shown, <7>, <6> and <0> all pass and the composition stays.
  const char* passed;           // key tokens the application received
  // Romaji that does not yet form kana stays visible, so kanj reads かんj, while the command reading
  // vkao stays as typed.
  const char* composition;      // the live composition, "" when none
  // The bar separates commits, not characters: "kanji<,>" gives the single text 漢字、 while "<1><7>"
  // gives 1|7.
  const char* commits;          // texts committed during the step, "|"-joined
  // The selection counts from 0 but the page from 1, so "@4 1/3" is the fifth row of the first
  // page. Down from there asks for the next page and lands on "@0 2/3".
  const char* window;           // "-" hidden, else "a,b @selected page/count"
  // In order of sending: C asks for a page of candidates without waiting, Q asks for one on the
  // spot, D asks for the default commit, S reports the chosen text and T sends the settings. Pages
  // count from 0 here, so "C:kanji/1" is what the window shows as page 2.
  const char* requests;         // requests sent during the step
  // A step that leaves this out still checks the settings: the runner compares with the last state
  // given, so an unwanted change fails there too.
  const char* state = nullptr;  // settings block afterwards; nullptr: as before
};

struct Scenario {
  // Becomes the last part of the test's name, so it must be unique in the table and use only
  // characters that GoogleTest accepts in names.
  const char* name;
  // H is hiragana, K katakana and A alphanumeric. In the digits, 1 means full width, the ANSI
  // layout (0 is JIS), Latin comma and period, and upper case. K1010 is thus full-width katakana
  // on JIS with "," instead of "、".
  const char* initialState;  // see StateText: mode, width, layout, punct, case
  // Answer replies at once, Late holds replies until a deliver token, Fail replies with a failure
  // and Refuse turns the request down as it is sent. Under the last two the list falls back to one
  // local entry, the composed text itself: か for ka.
  ServiceBehaviour behaviour;
  std::vector<Step> steps;
  // Cancels requests that a newer one has overtaken. kanj<Back> sends kan, kanj and then kan
  // again; the first kan answer fits the buffer once more, yet it must neither fill the list nor
  // mark the service as unreachable. The D:kan sent on Enter proves the latter.
  bool supersede = false;
  // When false, nothing is sent at all: ka shows か without a C entry, and a Shift tap changes the
  // settings without a T entry.
  bool workerStarted = true;
};

// Readings missing from this dictionary are still answered: the fake gives the reading back as the
// one candidate, so ka shows "ka @0 1/1". The Latin text tells a service answer from the core's
// own fallback, which would be か.
void AddDictionary(testing::FakeService& service) {
  // The position in the outer list is the page number a request names, and its length is the page
  // count shown, here "1/2".
  service.pages["kan"] = {{u"缶", u"感", u"間", u"館", u"観"},
                          {u"巻", u"刊", u"官"}};
  // Two full pages and a short third let steps cross page edges in both directions and run into
  // the end. The label in brackets is shown in the window but cut from the commit, so the last
  // entry commits 寛二.
  service.pages["kanji"] = {{u"漢字", u"感じ", u"幹事", u"監事", u"完治"},
                            {u"莞爾", u"寛治", u"かんじ", u"カンジ", u"漢時"},
                            {u"[人名] 寛二"}};
  // The first candidate equals the kana, so the committed text alone cannot tell which source
  // Space used; the S entry in the requests does.
  service.pages["kore"] = {{u"これ", u"此れ", u"是", u"之", u"惟"}};
  // As the service answers a reading of many words: its default commit is
  // the reading itself, so Space takes the list's first word.
  service.pages["kaku"] = {{u"書く", u"核", u"各", u"格", u"画"}};
  // The label is cut from what is reported as well: picking the second entry sends S:vkao>(T_T).
  service.pages["vkao"] = {{u"[顏] (^_^)", u"[顏] (T_T)"}};
  // Kept apart from the pages because the two can disagree. For kaku the default is the kana かく
  // while the first candidate is 書く, so a Space that commits 書く must have taken it from the list.
  service.defaultCommits = {{"kan", u"缶"},
                            {"kanji", u"漢字"},
                            {"kore", u"これ"},
                            {"kaku", u"かく"},
                            {"vkao", u"[顏] (^_^)"}};
}

// Neighbouring string literals join, so these macros can lead a longer expectation such as
// TYPE_KANJI " D:kanji". Each letter asks for page 0 of the whole buffer so far, which means they
// fit only a word typed from an empty buffer.
#define TYPE_KANJI "C:k/0 C:ka/0 C:kan/0 C:kanj/0 C:kanji/0"
#define TYPE_KORE "C:k/0 C:ko/0 C:kor/0 C:kore/0"
#define TYPE_VKAO "C:v/0 C:vk/0 C:vka/0 C:vkao/0"
#define TYPE_KAKU "C:k/0 C:ka/0 C:kak/0 C:kaku/0"
// The page lists as the window prints them, joined by commas. Text and order must follow
// AddDictionary, or the rows that use them fail.
#define KANJI_P1 "漢字,感じ,幹事,監事,完治"
#define KANJI_P2 "莞爾,寛治,かんじ,カンジ,漢時"
#define KORE "これ,此れ,是,之,惟"
#define VKAO "[顏] (^_^),[顏] (T_T)"

// Space shows how the request entries tell paths apart. For kanji the default 漢字 differs from かんじ,
// so it is committed after D alone; for kore the default equals これ, so the first candidate is
// taken and reported with S as well. A digit picks by position: <3> on the kore list commits 是,
// while <4> on the single entry for ka is past the end and commits か with no report. Steps that
// end in a commit or <Esc> leave an empty buffer, which the TYPE_ macros in the next step rely on.
const Scenario kScenarios[] = {
    {"KanjiAndBackspaceByKana",
     "H0000",
     ServiceBehaviour::Answer,
     {
         {"kanji", "", "かんじ", "", KANJI_P1 " @0 1/3", TYPE_KANJI, "H0000"},
         // kanj still renders three characters, so one Backspace goes to kan.
         {"<Back>", "", "かん", "", "缶,感,間,館,観 @0 1/2", "C:kan/0"},
         {"<Back>", "", "か", "", "ka @0 1/1", "C:ka/0"},
         // No shorter romaji renders a prefix of か: the buffer empties.
         {"<Back>", "", "", "", "-", ""},
         {"<Back>", "<Back>", "", "", "-", ""},
         {"vkao<Back>", "", "vka", "", "vka @0 1/1", TYPE_VKAO " C:vka/0"},
         {"<Esc>", "", "", "", "-", ""},
     }},
    {"EnterRightAndTheDefaultCommit",
     "H0000",
     ServiceBehaviour::Answer,
     {
         {"kanji<Enter>", "", "", "漢字", "-", TYPE_KANJI " D:kanji"},
         {"kanji<Down><Enter>", "", "", "感じ", "-",
          TYPE_KANJI " S:kanji>感じ"},
         {"kan<Right>", "", "", "缶", "-", "C:k/0 C:ka/0 C:kan/0 S:kan>缶"},
     }},
    {"SpaceCommitsTheDefaultOnlyWhenItDiffers",
     "H0000",
     ServiceBehaviour::Answer,
     {
         {"kore<Space>", "", "", "これ", "-", TYPE_KORE " D:kore S:kore>これ"},
         {"kanji<Space>", "", "", "漢字", "-", TYPE_KANJI " D:kanji"},
         {"kanji<Down><Space>", "", "", "感じ", "-",
          TYPE_KANJI " S:kanji>感じ"},
     }},
    {"NumberKeys",
     "H0000",
     ServiceBehaviour::Answer,
     {
         {"kore", "", "これ", "", KORE " @0 1/1", TYPE_KORE},
         {"<7><6><0>", "<7> <6> <0>", "これ", "", KORE " @0 1/1", ""},
         {"<3>", "", "", "是", "-", "S:kore>是"},
         // Past the end of the page the composition is committed as shown.
         {"ka<4>", "", "", "か", "-", "C:k/0 C:ka/0"},
         {"kore<S-1>", "", "", "これ！", "-", TYPE_KORE},
         {"<1><7>", "", "", "1|7", "-", ""},
     }},
    {"PagingAcrossPageBoundaries",
     "H0000",
     ServiceBehaviour::Answer,
     {
         {"kanji", "", "かんじ", "", KANJI_P1 " @0 1/3", TYPE_KANJI},
         {"<Down><Down><Down><Down>", "", "かんじ", "", KANJI_P1 " @4 1/3", ""},
         {"<Down>", "", "かんじ", "", KANJI_P2 " @0 2/3", "C:kanji/1"},
         {"<Up>", "", "かんじ", "", KANJI_P1 " @4 1/3", "C:kanji/0"},
         {"<Up><Up><Up><Up><Up>", "", "かんじ", "", KANJI_P1 " @0 1/3", ""},
         {"<PgDn><PgDn>", "", "かんじ", "", "[人名] 寛二 @0 3/3",
          "C:kanji/1 C:kanji/2"},
         {"<PgDn><Down><Tab>", "", "かんじ", "", "[人名] 寛二 @0 3/3", ""},
         {"<S-Tab>", "", "かんじ", "", KANJI_P2 " @4 2/3", "C:kanji/1"},
         {"<PgUp>", "", "かんじ", "", KANJI_P1 " @0 1/3", "C:kanji/0"},
         {"<PgDn><Down><Down>", "", "かんじ", "", KANJI_P2 " @2 2/3",
          "C:kanji/1"},
         {"<Enter>", "", "", "かんじ", "-", "S:kanji>かんじ"},
         {"kanji<PgDn><PgDn><Enter>", "", "", "寛二", "-",
          TYPE_KANJI " C:kanji/1 C:kanji/2 S:kanji>寛二"},
     }},
    {"KeysWaitForAPendingPage",
     "H0000",
     ServiceBehaviour::Late,
     {
         {"kanji", "", "かんじ", "", "-", TYPE_KANJI},
         {"<deliver>", "", "かんじ", "", KANJI_P1 " @0 1/3", ""},
         {"<PgDn>", "", "かんじ", "", KANJI_P1 " @0 1/3", "C:kanji/1"},
         {"<3><Enter><Space><Right><PgDn><PgUp><Down><Up>", "", "かんじ", "",
          KANJI_P1 " @0 1/3", ""},
         {"<deliver>", "", "かんじ", "", KANJI_P2 " @0 2/3", ""},
         {"<3>", "", "", "かんじ", "-", "S:kanji>かんじ"},
     }},
    {"CommitBeforeTheAnswerAsksForIt",
     "H0000",
     ServiceBehaviour::Late,
     {
         // Space and Right arrow ahead of the answer: the list is only the
         // kana so far, so the first page is asked for on the spot.
         {"kaku<Space>", "", "", "書く", "-",
          TYPE_KAKU " D:kaku Q:kaku/0 S:kaku>書く"},
         {"kaku<Right>", "", "", "書く", "-",
          TYPE_KAKU " Q:kaku/0 S:kaku>書く"},
         // Once the answer is there, nothing more is asked.
         {"kaku<deliver><Space>", "", "", "書く", "-",
          TYPE_KAKU " D:kaku S:kaku>書く"},
         // Nor when the user moved in what was shown: that is a choice.
         {"kaku<Down><Space>", "", "", "かく", "-", TYPE_KAKU},
     }},
    {"StaleAnswerIsDropped",
     "H0000",
     ServiceBehaviour::Late,
     {
         {"ka<deliver>", "", "か", "", "ka @0 1/1", "C:k/0 C:ka/0"},
         {"nj", "", "かんj", "", "-", "C:kan/0 C:kanj/0"},
         {"<deliver1>", "", "かんj", "", "-", ""},
         {"<deliver1>", "", "かんj", "", "kanj @0 1/1", ""},
     }},
    {"SupersededAnswerIsNotAFailure",
     "H0000",
     ServiceBehaviour::Late,
     {
         {"kanj<Back>", "", "かん", "", "-",
          "C:k/0 C:ka/0 C:kan/0 C:kanj/0 C:kan/0"},
         // The cancelled kan request matches the buffer again, but the
         // service is still taken as reachable.
         {"<deliver1><deliver1><deliver1><deliver1>", "", "かん", "", "-", ""},
         {"<Enter>", "", "", "缶", "-", "D:kan"},
     },
     /*supersede=*/true},
    {"ServiceUnreachable",
     "H0000",
     ServiceBehaviour::Fail,
     {
         {"kan", "", "かん", "", "かん @0 1/1", "C:k/0 C:ka/0 C:kan/0"},
         {"<Enter>", "", "", "かん", "-", ""},
         {"kan<,>", "", "", "かん、", "-", "C:k/0 C:ka/0 C:kan/0"},
         {"kanj<Enter>", "", "", "kanj", "-", "C:k/0 C:ka/0 C:kan/0 C:kanj/0"},
     }},
    {"ClientRefusesRequests",
     "H0000",
     ServiceBehaviour::Refuse,
     {
         {"ka", "", "か", "", "か @0 1/1", "C:k/0 C:ka/0"},
         {"<Enter>", "", "", "か", "-", ""},
     }},
    {"WorkerNotStarted",
     "H0000",
     ServiceBehaviour::Answer,
     {
         {"ka", "", "か", "", "か @0 1/1", ""},
         {"<Enter>", "", "", "か", "-", ""},
         {"<Shift>", "", "", "", "-", "", "H0010"},
     },
     false,
     /*workerStarted=*/false},
    {"ShiftTappedAloneTogglesPunctuation",
     "H0000",
     ServiceBehaviour::Answer,
     {
         {"<Shift>", "", "", "", "-", "T:H0010", "H0010"},
         {"<,>", "", "", ",", "-", ""},
         {"<Shift>", "", "", "", "-", "T:H0000", "H0000"},
         {"<,>", "", "", "、", "-", ""},
         {"K", "", "K", "", "K @0 1/1", "C:K/0", "H0000"},
         {"<S-Tab><Esc>", "", "", "", "-", "", "H0000"},
     }},
    {"CtrlAndAltCombinationsPass",
     "H0000",
     ServiceBehaviour::Answer,
     {
         {"<C-a><A-a><C-,><A-1><C-Space>", "<C-a> <A-a> <C-,> <A-1> <C-Space>",
          "", "", "-", ""},
         {"ka<C-c><A-f><C-Enter><Left>", "<C-c> <A-f> <C-Enter> <Left>", "か",
          "", "ka @0 1/1", "C:k/0 C:ka/0"},
         {"<Esc>", "", "", "", "-", ""},
     }},
    {"AltTildeTogglesAlphanumericOnJis",
     "H0000",
     ServiceBehaviour::Answer,
     {
         {"<A-`>", "", "", "", "-", "T:A0000", "A0000"},
         {"a<,>", "", "", "a|,", "-", ""},
         {"<A-`>", "", "", "", "-", "T:H0000", "H0000"},
         // On JIS the key is 半角/全角 and switches without Alt too.
         {"<`>", "", "", "", "-", "T:A0000", "A0000"},
         {"<`>", "", "", "", "-", "T:H0000", "H0000"},
         {"ka<A-`>", "", "", "か", "-", "C:k/0 C:ka/0 T:A0000", "A0000"},
     }},
    {"AltTildeTogglesAlphanumericOnAnsi",
     "H0100",
     ServiceBehaviour::Answer,
     {
         {"<A-`>", "", "", "", "-", "T:A0100", "A0100"},
         {"<A-`>", "", "", "", "-", "T:H0100", "H0100"},
         {"<`><S-`>", "", "", "｀|〜", "-", "", "H0100"},
     }},
    {"CapsLockTogglesUpperCase",
     "A0000",
     ServiceBehaviour::Answer,
     {
         {"<Caps>", "", "", "", "-", "T:A0001", "A0001"},
         {"ab", "", "", "A|B", "-", ""},
         {"<Caps>", "", "", "", "-", "T:A0000", "A0000"},
         {"a", "", "", "a", "-", ""},
         {"<S-Caps>", "", "", "", "-", "T:A1000", "A1000"},
         {"a<Space>", "", "", "ａ|\u3000", "-", ""},
         {"<A-`>ka<Caps>", "", "", "か", "-", "T:H1000 C:k/0 C:ka/0 T:H1001",
          "H1001"},
     }},
    {"HankakuZenkakuOnJis",
     "H0000",
     ServiceBehaviour::Answer,
     {
         // Held down, the key repeats: only the first press switches.
         {"<vk:F3/29><vk:F4/29+r><vk:F4/29+r>", "", "", "", "-", "T:A0000",
          "A0000"},
         {"<vk:F4/29>", "", "", "", "-", "T:H0000", "H0000"},
         {"<P3>", "", "", "", "-", "T:A0000", "A0000"},
         {"<Kanji><Kanji+r>", "", "", "", "-", "T:H0000", "H0000"},
         {"<vk:C0/29>", "", "", "", "-", "T:A0000", "A0000"},
         {"<Eisu>", "", "", "", "-", "T:H0000", "H0000"},
         {"<ImeOff><ImeOn>", "", "", "", "-", "T:A0000 T:H0000", "H0000"},
     }},
    {"HankakuZenkakuOnAnsiIsNotEaten",
     "H0100",
     ServiceBehaviour::Answer,
     {
         {"<vk:F3/29><vk:F4/29+r>", "<vk:F3/29> <vk:F4/29+r>", "", "", "-", "",
          "H0100"},
         {"<P3><P4>", "<P3> <P4>", "", "", "-", "", "H0100"},
         // VK_KANJI and the 英数 key switch on every layout.
         {"<Kanji>", "", "", "", "-", "T:A0100", "A0100"},
         {"<Eisu>", "", "", "", "-", "T:H0100", "H0100"},
     }},
    {"KatakanaHalfAndFullWidth",
     "H0000",
     ServiceBehaviour::Fail,
     {
         {"<NonConvert>", "", "", "", "-", "T:K1000", "K1000"},
         {"kana", "", "カナ", "", "カナ @0 1/1",
          "C:k/0 C:ka/0 C:kan/0 C:kana/0"},
         {"<NonConvert>", "", "ｶﾅ", "", "ｶﾅ @0 1/1", "T:K0000 C:kana/0",
          "K0000"},
         {"<NonConvert>", "", "かな", "", "かな @0 1/1", "T:H0000 C:kana/0",
          "H0000"},
         {"<Kana>", "", "ｶﾅ", "", "ｶﾅ @0 1/1", "T:K0000 C:kana/0", "K0000"},
         {"<Katakana>", "", "カナ", "", "カナ @0 1/1", "T:K1000 C:kana/0",
          "K1000"},
         {"<Enter>", "", "", "カナ", "-", ""},
         {"<Hiragana>", "", "", "", "-", "T:H1000", "H1000"},
         {"vkao", "", "ｖｋａｏ", "", "ｖｋａｏ @0 1/1", TYPE_VKAO},
     }},
    {"PunctuationStylesWithoutComposition",
     "H0000",
     ServiceBehaviour::Answer,
     {
         {"<,><.></><S-,><S-/>", "", "", "、|。|・|＜|？", "-", ""},
         {"<S-Caps>", "", "", "", "-", "T:H1000", "H1000"},
         {"<7><Space><S-7><S-2>", "", "", "７|\u3000|’|”", "-", ""},
         {"<Shift>", "", "", "", "-", "T:H1010", "H1010"},
         {"<,><.></><S-,><7>", "", "", ",|.|/|＜|７", "-", ""},
         {"<P1><S-Caps>", "", "", "", "-", "T:H1110 T:H0110", "H0110"},
         {"<[><]><S-2><\\>", "", "", "[|]|@|\\", "-", ""},
     }},
    {"CommaAndPeriodCommitTheDefaultConversion",
     "H0000",
     ServiceBehaviour::Answer,
     {
         {"kanji<,>", "", "", "漢字、", "-", TYPE_KANJI " D:kanji"},
         // The default equals the kana: the kana and the punctuation.
         {"kore<.>", "", "", "これ。", "-", TYPE_KORE " D:kore"},
         {"kan<S-,>", "", "", "かん＜", "-", "C:k/0 C:ka/0 C:kan/0"},
         {"<Shift>", "", "", "", "-", "T:H0010", "H0010"},
         {"kanji<.>", "", "", "漢字.", "-", TYPE_KANJI " D:kanji"},
         // In a special command comma and period turn pages instead.
         {"vkao<.><,>", "", "vkao", "", VKAO " @0 1/1", TYPE_VKAO},
         {"<Esc>", "", "", "", "-", ""},
     }},
    {"CommandReadingsAreShownAsTypedAndLearnedWithoutLabel",
     "H0000",
     ServiceBehaviour::Answer,
     {
         {"vkao", "", "vkao", "", VKAO " @0 1/1", TYPE_VKAO},
         {"<2>", "", "", "(T_T)", "-", "S:vkao>(T_T)"},
         {"vkao<Down><Enter>", "", "", "(T_T)", "-", TYPE_VKAO " S:vkao>(T_T)"},
         {"vkao<Enter>", "", "", "(^_^)", "-", TYPE_VKAO " D:vkao"},
         // Other command readings learn nothing.
         {"vab<1>", "", "", "vab", "-", "C:v/0 C:va/0 C:vab/0"},
         {"qa<1>", "", "", "qa", "-", "C:q/0 C:qa/0"},
     }},
    {"LayoutToggles",
     "H0000",
     ServiceBehaviour::Answer,
     {
         {"ka<P1>", "", "", "か", "-", "C:k/0 C:ka/0 T:H0100", "H0100"},
         {"<P2>", "", "", "", "-", "T:H0000", "H0000"},
         {"<A-;>", "", "", "", "-", "T:H0100", "H0100"},
         {"<S-2><S-=>", "", "", "＠|＋", "-", ""},
         {"ka<A-;>", "", "", "か", "-", "C:k/0 C:ka/0 T:H0000", "H0000"},
         {"<S-2><S-=>", "", "", "”|〜", "-", ""},
     }},
    {"ConvertKey",
     "H0000",
     ServiceBehaviour::Answer,
     {
         {"kore<Convert>", "", "これ", "", KORE " @1 1/1", TYPE_KORE},
         {"<Convert><Convert><Convert><Convert>", "", "これ", "",
          KORE " @0 1/1", ""},
         {"<Convert><Enter>", "", "", "此れ", "-", "S:kore>此れ"},
         {"<Convert>", "", "", "", "-", "", "H0000"},
         {"<A-`><Convert>", "", "", "", "-", "T:A0000 T:H0000", "H0000"},
     }},
    {"ConvertWithoutCandidatesShowsTheKana",
     "H0000",
     ServiceBehaviour::Late,
     {
         {"ka<Convert>", "", "か", "", "か @0 1/1", "C:k/0 C:ka/0 C:ka/0"},
         {"<deliver>", "", "か", "", "ka @0 1/1", ""},
         {"<Convert>", "", "か", "", "ka @0 1/1", ""},
     }},
    {"HyphenAndEscape",
     "H0000",
     ServiceBehaviour::Answer,
     {
         {"ra<->men", "", "らーめん", "", "ra-men @0 1/1",
          "C:r/0 C:ra/0 C:ra-/0 C:ra-m/0 C:ra-me/0 C:ra-men/0"},
         {"<Esc>", "", "", "", "-", ""},
         {"<->", "", "", "ー", "-", ""},
         {"<Esc><Up><Back>", "<Esc> <Up> <Back>", "", "", "-", ""},
     }},
};

// Holds no state: the driver is built in the test body, because its constructor needs the
// scenario's own settings and behaviour.
class KeyScenarioTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(KeyScenarioTest, Plays) {
  const Scenario& scenario = GetParam();
  // Building the driver here keeps settings, held answers and compositions of one row from
  // reaching another.
  KeyScenarioDriver driver(StateFromText(scenario.initialState),
                           scenario.behaviour, ScenarioStringMapper(),
                           scenario.workerStarted);
  // Has to be filled before the first key, since under Answer a typed letter gets its candidates
  // straight away.
  AddDictionary(driver.service);
  driver.service.supersede = scenario.supersede;
  // The expectation starts from the initial state, so a first step without a state of its own
  // checks that the settings are untouched.
  std::string state = scenario.initialState;
  for (size_t i = 0; i < scenario.steps.size(); ++i) {
    const Step& step = scenario.steps[i];
    // Names the failing step, counted from 1. The EXPECT checks let later steps run on after a
    // failure, so read the first one reported; those after it may only be its consequences.
    SCOPED_TRACE(::testing::Message() << "step " << i + 1 << " " << step.keys);
    // Keys, commits and requests are those of this step alone, while composition, window and state
    // are what stands once its last key is done.
    const StepResult result = driver.Play(step.keys);
    // Comes before the checks because a given state already applies to this step, not to the next.
    if (step.state != nullptr) state = step.state;
    EXPECT_EQ(result.passed, step.passed);
    EXPECT_EQ(result.composition, step.composition);
    EXPECT_EQ(result.commits, step.commits);
    EXPECT_EQ(result.window, step.window);
    EXPECT_EQ(result.requests, step.requests);
    EXPECT_EQ(result.state, state);
  }
}

// Makes one test of each row, named like Tables/KeyScenarioTest.Plays/NumberKeys, so a single row
// can be run with a filter.
INSTANTIATE_TEST_SUITE_P(Tables, KeyScenarioTest,
                         ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

// ---- Behaviour outside the tables ----

TEST(TextServiceCore, ActivationTellsTheServiceTheState) {
  // The last argument keeps the worker from counting as started, so the Activate call below is
  // what turns it on.
  KeyScenarioDriver driver(StateFromText("K1010"), ServiceBehaviour::Answer,
                           ScenarioStringMapper(), false);
  driver.core.Activate(true, true);
  EXPECT_TRUE(driver.core.workerRunning());
  EXPECT_TRUE(driver.core.serviceReachable());
  // The state read from the settings is sent on activation, before any key, so the service starts
  // from the same mode as the core.
  EXPECT_EQ(driver.service.TakeRequests(), "T:K1010");

  // Without the message window no worker is taken as running.
  driver.core.Deactivate();
  // The arguments are the message window and the worker. Answers come in through that window, so a
  // worker without it is of no use and no settings are sent.
  driver.core.Activate(false, true);
  EXPECT_FALSE(driver.core.workerRunning());
  EXPECT_FALSE(driver.core.serviceReachable());
  EXPECT_EQ(driver.service.TakeRequests(), "");
  // With no service the list holds the core's own rendering of ka, and K with width 1 makes that
  // the full-width カ.
  EXPECT_EQ(driver.Play("ka").window, "カ @0 1/1");
}

// Eating a key with no document to act on would lose it for the application, so the core must
// decline it and keep no trace of it.
TEST(TextServiceCore, KeysWithoutAContextAreNotEaten) {
  KeyScenarioDriver driver(StateFromText("H0000"), ServiceBehaviour::Answer,
                           ScenarioStringMapper());
  // The last argument is the Windows key data: repeat count 1 in the low word and the scan code,
  // here 0x1E, in bits 16 to 23.
  EXPECT_FALSE(driver.core.OnKeyDown(nullptr, 'A', 0x001E0001));
  // Shift needs its own check because its press is normally remembered for tap detection; here it
  // must not be.
  EXPECT_FALSE(driver.core.OnKeyDown(nullptr, vk::kShift, 0x002A0001));
  EXPECT_FALSE(driver.core.shiftDown());
  EXPECT_FALSE(driver.core.composing());
}

TEST(TextServiceCore, CapsLockNeverChangesTheSystemToggle) {
  KeyScenarioDriver driver(StateFromText("A0000"), ServiceBehaviour::Answer,
                           ScenarioStringMapper());
  // The block goes from A0000 to A0001, A1001 and back to A0001. Each of the three presses must
  // also reset the system toggle, whichever setting it changes.
  driver.Play("<Caps><S-Caps><A-Caps>");
  EXPECT_EQ(driver.keys.capsLockResets, 3);
  EXPECT_EQ(testing::StateText(driver.settings.block), "A0001");
  // Alt+Caps Lock toggles the width like Shift+Caps Lock: twice is none.
}

TEST(TextServiceCore, CompositionTerminatedByTheApplicationResets) {
  KeyScenarioDriver driver(StateFromText("H0000"), ServiceBehaviour::Answer,
                           ScenarioStringMapper());
  // Down puts the core into navigation, so the reset has more to clear than the composition text.
  driver.Play("kanji<Down>");
  driver.core.OnCompositionTerminated();
  EXPECT_FALSE(driver.core.composing());
  EXPECT_FALSE(driver.core.navigating());
  // The window must close too, since its candidates belong to a reading that is gone.
  EXPECT_EQ(driver.document.WindowText(), "-");
  // The next letter starts a new composition.
  EXPECT_EQ(driver.Play("a").requests, "C:a/0");
}

TEST(TextServiceCore, FocusLossForgetsShift) {
  KeyScenarioDriver driver(StateFromText("H0000"), ServiceBehaviour::Answer,
                           ScenarioStringMapper());
  // An ASSERT, because without a remembered press the checks below would pass without proving
  // anything.
  ASSERT_TRUE(driver.core.OnKeyDown(driver.context, vk::kShift, 0x002A0001));
  driver.core.OnSetFocus(false);
  EXPECT_FALSE(driver.core.shiftDown());
  // The Shift release that follows is not a tap.
  EXPECT_FALSE(driver.core.OnKeyUp(vk::kShift, 0xC02A0001));
  // A release taken as a tap would have given H0010. In the key data above, the two top bits of
  // 0xC02A0001 mark a key that was down and is now going up.
  EXPECT_EQ(testing::StateText(driver.settings.block), "H0000");
}

// The toggle must work while the settings block cannot be opened, and the cache must give way once
// the block is back.
TEST(TextServiceCore, SettingsBlockUnavailableKeepsTheStateInTheCache) {
  KeyScenarioDriver driver(StateFromText("H0000"), ServiceBehaviour::Answer,
                           ScenarioStringMapper());
  driver.settings.open = false;
  driver.settings.available = false;
  // Counted from here, so that opens made while the driver was being set up do not satisfy the
  // check below.
  const int reopens = driver.settings.reopenCount;
  const StepResult toggled = driver.Play("<Shift>");
  // The service is still told, although the block could not be written.
  EXPECT_EQ(toggled.requests, "T:H0010");
  EXPECT_EQ(driver.core.cachedState().punctuationStyle, 1);
  EXPECT_GT(driver.settings.reopenCount, reopens);  // tried to reopen
  // The next key must use the cached state: with the block's H0000 it would have committed "、".
  EXPECT_EQ(driver.Play("<,>").commits, ",");

  // A read-only view is reopened writable for the write.
  driver.settings.available = true;
  driver.settings.open = true;
  driver.settings.writable = false;
  // The block's own state wins again once it can be read.
  driver.Play("<Shift>");
  EXPECT_TRUE(driver.settings.writable);
  // The block still held H0000, so toggling it gives H0010. Had the cached H0010 been the base,
  // the same tap would have given H0000.
  EXPECT_EQ(testing::StateText(driver.settings.block), "H0010");
}

TEST(TextServiceCore, AnswersForAnotherPageAreDropped) {
  KeyScenarioDriver driver(StateFromText("H0000"), ServiceBehaviour::Late,
                           ScenarioStringMapper());
  AddDictionary(driver.service);
  // Page 0 has been shown and page 1 asked for, but the Late service holds that answer, so the
  // core is waiting for a page.
  driver.Play("kanji<deliver><PgDn>");
  // An answer for page 0 arriving now does not end the page wait.
  CandidatesReady page0 = MakeCandidatesReady(driver.context, "kanji", 0, {});
  // An empty response counts as failed, so the answer is turned into a good one by hand. Its page
  // number is then the one thing that does not fit.
  page0.failed = false;
  page0.candidates = {u"x"};
  driver.core.OnCandidatesReady(page0);
  EXPECT_TRUE(driver.core.pageRequestPending());
  // Neither the x of the stray answer nor an empty list may replace the page on show.
  EXPECT_EQ(driver.document.WindowText(), KANJI_P1 " @0 1/3");
}

TEST(TextServiceCore, FailedOrEmptyAnswerGivesTheLocalCandidate) {
  for (bool ok : {false, true}) {
    KeyScenarioDriver driver(StateFromText("H0000"), ServiceBehaviour::Late,
                             ScenarioStringMapper());
    // No dictionary is needed: the Late service holds its own answers, and the one that arrives is
    // built below.
    driver.Play("kan");
    IpcCandidateResponse response;
    response.ok = ok;  // ok with no candidate counts as failed
    // Reading and page match what the core waits for, so the answer is not dropped as stale and
    // its failure counts.
    driver.core.OnCandidatesReady(
        MakeCandidatesReady(driver.context, "kan", 0, response));
    // The fallback is the kana かん, not the typed kan. The value streamed at the end names the loop
    // round that failed.
    EXPECT_EQ(driver.document.WindowText(), "かん @0 1/1") << ok;
    EXPECT_FALSE(driver.core.serviceReachable()) << ok;
  }
}

}  // namespace
}  // namespace TavioIME
