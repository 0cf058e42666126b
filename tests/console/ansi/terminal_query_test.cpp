// The terminal's answers to the start-up query: picked out of the input with the keys
// typed meanwhile left in order, and the traits each engine's answer allows.
#include "console/ansi/terminal_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ansi/terminal_environment.h"

namespace zik {
namespace {

// What the engines on this machine answer to CSI > c CSI c.
constexpr std::string_view kTmux = "\x1B[>84;0;0c\x1B[?1;2c";
constexpr std::string_view kScreen = "\x1B[>83;40900;0c\x1B[?1;2c";
constexpr std::string_view kXterm = "\x1B[>41;379;0c\x1B[?64;1;2;6;9;15;16;17;18;21;22;28c";
// A primary answer alone, with no "CSI >" part before it, so a reader gets no identity from it.
constexpr std::string_view kLinuxConsole = "\x1B[?6c";

// What one run of the reader yields: the bytes handed on as keys, the answers taken out, and
// whether the reader was done before the wait was ended.
struct Read {
  std::string keys;
  QueryAnswers answers;
  bool done = false;
};

// Feeds the chunks one by one, as separate reads would deliver them, then ends the wait.
Read read_chunks(const std::vector<std::string>& chunks) {
  QueryReader reader;
  Read r;
  for (const std::string& chunk : chunks) reader.feed(chunk, r.keys);
  // Sampled before finish(), so it tells whether the input itself completed the query and not that
  // the wait was closed.
  r.done = reader.done();
  // Hands on what the reader still holds back. An answer cut short, such as "\x1B[>84;0", reaches
  // the keys only through this call.
  reader.finish(r.keys);
  r.answers = reader.answers();
  return r;
}

// Every split of `bytes` into two reads gives the same result as one read.
Read read_every_split(const std::string& bytes) {
  const Read whole = read_chunks({bytes});
  // Cuts at each inner position, so both chunks hold at least one byte. The five bytes of
  // kLinuxConsole give four splits, among them one between Esc and "[", where the reader must
  // remember what it has seen.
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    const Read split = read_chunks({bytes.substr(0, cut), bytes.substr(cut)});
    EXPECT_EQ(split.keys, whole.keys) << "cut at " << cut;
    EXPECT_EQ(split.done, whole.done) << "cut at " << cut;
    EXPECT_EQ(split.answers.identity, whole.answers.identity) << "cut at " << cut;
    EXPECT_EQ(split.answers.primary, whole.answers.primary) << "cut at " << cut;
  }
  return whole;
}

TEST(QueryReader, AnswersAreTakenOutAndTypedKeysStayInOrder) {
  struct Case {
    const char* label;
    std::string input;
    std::string keys;  // handed on, in order
    bool done;
    // The three numbers of the "CSI >" answer, or nothing if none came. A number left out becomes
    // -1 and not 0: "41;;0" reads as 41, -1, 0.
    std::optional<std::array<int, 3>> identity;
    // The primary answer without its leading "CSI" and final "c" but with the "?", so "\x1B[?1;2c"
    // is stored as "?1;2".
    std::string primary;
  };
  // The primary answer is the fence: it alone makes the reader done, with or without an identity
  // before it. What follows is handed on untouched, even "\x1B[>1;2;3c", which has the form of an
  // identity.
  const std::vector<Case> cases = {
      {"tmux", std::string(kTmux), "", true, {{84, 0, 0}}, "?1;2"},
      {"GNU screen", std::string(kScreen), "", true, {{83, 40900, 0}}, "?1;2"},
      {"xterm", std::string(kXterm), "", true, {{41, 379, 0}}, "?64;1;2;6;9;15;16;17;18;21;22;28"},
      {"Linux console: only the fence", std::string(kLinuxConsole), "", true, {}, "?6"},
      {"no answer: keys only", "ab\r", "ab\r", false, {}, ""},
      {"keys before, between and after the answers",
       "x\x1B[A"
       "\x1B[>84;0;0c"
       "\x1B"
       "y"
       "\x1B[?1;2c"
       "z\x1B[>1;2;3c",
       "x\x1B[A\x1By"
       "z\x1B[>1;2;3c",
       true,
       {{84, 0, 0}},
       "?1;2"},
      {"a lone Esc and a function key beside the answers",
       "\x1B\x1B[>84;0;0c\x1BOP\x1B[?1;2c",
       "\x1B\x1BOP",
       true,
       {{84, 0, 0}},
       "?1;2"},
      {"another report is a key's business (the decoder drops it)",
       "\x1B[?1;2$y\x1B[?6c",
       "\x1B[?1;2$y",
       true,
       {},
       "?6"},
      {"the identity with a part left out",
       "\x1B[>41;;0c\x1B[?1;2c",
       "",
       true,
       {{41, -1, 0}},
       "?1;2"},
      {"an answer cut short at the end of the wait", "\x1B[>84;0", "\x1B[>84;0", false, {}, ""},
      {"the break key typed during the wait",
       "\x1C\x1B[>84;0;0c\x1B[?1;2c",
       "\x1C",
       true,
       {{84, 0, 0}},
       "?1;2"},
  };
  for (const Case& c : cases) {
    // Names the case in failures reported from inside read_every_split, where the label is not at
    // hand.
    SCOPED_TRACE(c.label);
    const Read r = read_every_split(c.input);
    EXPECT_EQ(r.keys, c.keys);
    EXPECT_EQ(r.done, c.done);
    EXPECT_EQ(r.answers.identity, c.identity);
    EXPECT_EQ(r.answers.primary, c.primary);
  }
}

TEST(QueryReader, AnAnswerLongerThanAnyRealOneIsHandedOn) {
  // With 200 digits, the number could not fit an int either. The reader has to give up on the
  // sequence and release it, not hold it back until a final "c".
  const std::string endless = "\x1B[>" + std::string(200, '1') + "c";
  // The fence comes as a second chunk to show that the reader recovers: after giving up on the
  // long sequence it still recognises a proper answer and becomes done.
  const Read r = read_chunks({endless, "\x1B[?6c"});
  EXPECT_FALSE(r.answers.identity);
  EXPECT_EQ(r.keys.substr(0, 3), "\x1B[>");
  EXPECT_TRUE(r.done);
}

// The identity decides first, by its version as well as its type: type 0 is shared by several
// engines, and 0;1700 means alacritty while 0;136 means PuTTY. TERM settles the bare "\x1B[?6c",
// which is linux_console under "linux", st under "st-256color" and unknown under "xterm-256color".
TEST(TerminalEngine, EachAnswerNamesItsEngine) {
  using enum TerminalEngine;
  struct Case {
    const char* label;
    std::string answers;
    const char* term;
    TerminalEngine engine;
  };
  // The answers as each engine gave them here (the primary answers of some shortened).
  const std::vector<Case> cases = {
      {"tmux", std::string(kTmux), "tmux-256color", tmux},
      {"GNU screen", std::string(kScreen), "screen", gnu_screen},
      {"xterm", std::string(kXterm), "xterm-256color", xterm},
      {"xterm as a VT100", "\x1B[>0;379;0c\x1B[?1;2c", "xterm", xterm},
      {"Linux console", std::string(kLinuxConsole), "linux", linux_console},
      {"VTE 0.70", "\x1B[>65;7006;1c\x1B[?65;1;9c", "xterm-256color", vte},
      {"Konsole 22.12", "\x1B[>1;115;0c\x1B[?62;1;4c", "xterm-256color", konsole},
      {"kitty 0.26", "\x1B[>1;4000;26c\x1B[?62;c", "xterm-kitty", kitty},
      {"alacritty 0.11", "\x1B[>0;1700;1c\x1B[?6c", "alacritty", alacritty},
      {"alacritty with TERM forced", "\x1B[>0;1700;1c\x1B[?6c", "xterm-256color", alacritty},
      {"rxvt-unicode 9.30", "\x1B[>85;95;0c\x1B[?1;2c", "rxvt-unicode-256color", rxvt_unicode},
      {"PuTTY: an xterm type, its own fixed version", "\x1B[>0;136;0c\x1B[?6c", "xterm", putty},
      {"st", "\x1B[?6c", "st-256color", st},
      {"mlterm 3.9", "\x1B[>24;279;0c\x1B[?63;1;2;3;4;7;29c", "xterm", mlterm},
      {"zutty 0.14", "\x1B[>64;0;0c\x1B[?1;2c", "xterm-256color", zutty},
      {"terminology 1.13", "\x1B[>61;337;0c\x1B[?64;1;9;15;18;21;22c", "xterm", terminology},
      {"xterm.js", "\x1B[>0;276;0c\x1B[?1;2c", "xterm-256color", xterm_js},
      {"libvterm", "\x1B[>0;100;0c\x1B[?1;2c", "xterm-256color", libvterm},
      // The same answer from two engines, and a TERM that names neither: not guessed.
      {"st's and the console's answer, TERM forced", "\x1B[?6c", "xterm-256color", unknown},
      {"st's and the console's answer, no TERM", "\x1B[?6c", "", unknown},
      {"TERM=linux, but an identity", "\x1B[>41;379;0c\x1B[?1;2c", "linux", xterm},
      {"cool-retro-term (Konsole's code, another type)", "\x1B[>0;115;0c\x1B[?1;2c",
       "xterm-256color", unknown},
      {"an old xterm look-alike", "\x1B[>41;95;0c\x1B[?1;2c", "xterm", unknown},
      {"kitty's type, a version not kitty's", "\x1B[>1;95;0c\x1B[?1;2c", "xterm", unknown},
      {"only the fence, not the console's", "\x1B[?1;2c", "linux", unknown},
      {"no answer (dvtm)", "", "dvtm-256color", unknown},
  };
  for (const Case& c : cases) {
    // Compares names instead of enum values, so that a failure prints which engine was taken for
    // which.
    EXPECT_EQ(engine_name(engine_of(read_chunks({c.answers}).answers, c.term)),
              engine_name(c.engine))
        << c.label;
  }
}

TEST(TerminalEngine, TraitsFollowTheAnswerWhateverTheEnvironmentSays) {
  // TERM=xterm-256color from a shell start-up file, XTERM_VERSION and COLORTERM passed on
  // from the xterm outside: the environment claims xterm everywhere.
  const TerminalTraits claimed =
      terminal_traits_for({"xterm-256color", "truecolor", "", "", "XTerm(379)"});
  // These checks fix the starting point. The claims are generous, so each false, none or standard
  // expected below shows the answer taking something away, while the keypad starts off, so a true
  // there was added by the answer.
  ASSERT_TRUE(claimed.erases_in_background);
  ASSERT_EQ(claimed.repeat, RepeatKind::any);
  ASSERT_EQ(claimed.color, ColorMode::truecolor);
  ASSERT_FALSE(claimed.application_keypad);
  struct Case {
    const char* label;
    std::string answers;
    const char* term;
    bool erases;
    // Whether the terminal may be sent REP, which repeats the last character. Among the cases,
    // tmux alone gets the middle value, ascii.
    RepeatKind repeat;
    ColorMode color;
    bool keypad;  // application keypad
    // True for alacritty alone, whose keypad Enter arrives as a line feed.
    bool line_feed_is_enter;
  };
  using enum RepeatKind;
  using enum ColorMode;
  // No answer and an unrecognised answer differ in one point. Both lose background erase and REP,
  // but silence also drops the colours to standard, while an unknown identity such as 0;115 keeps
  // the claimed truecolor.
  const std::vector<Case> cases = {
      {"xterm", std::string(kXterm), "xterm", true, any, truecolor, false, false},
      {"tmux: the keypad in application mode", std::string(kTmux), "tmux", true, ascii, truecolor,
       true, false},
      {"GNU screen: no erase, no REP, no 24-bit colour", std::string(kScreen), "screen", false,
       none, standard, true, false},
      {"no answer (dvtm): the same", "", "xterm", false, none, standard, false, false},
      {"an engine not known here: colours as claimed", "\x1B[>0;115;0c\x1B[?1;2c", "xterm", false,
       none, truecolor, false, false},
      {"Linux console: bright as bold", std::string(kLinuxConsole), "linux", true, none,
       linux_console, false, false},
      {"st: not the console's colours, and REP", "\x1B[?6c", "st-256color", true, any, truecolor,
       false, false},
      {"rxvt-unicode: no REP", "\x1B[>85;95;0c\x1B[?1;2c", "rxvt-unicode-256color", true, none,
       truecolor, false, false},
      {"VTE", "\x1B[>65;7006;1c\x1B[?65;1;9c", "xterm", true, any, truecolor, false, false},
      {"Konsole", "\x1B[>1;115;0c\x1B[?62;1;4c", "xterm-256color", true, any, truecolor, false,
       false},
      {"kitty: REP after any glyph", "\x1B[>1;4000;26c\x1B[?62;c", "xterm-kitty", true, any,
       truecolor, false, false},
      {"alacritty: keypad Enter is LF", "\x1B[>0;1700;1c\x1B[?6c", "xterm", true, any, truecolor,
       false, true},
      {"mlterm: 24-bit colour rounded, so not used", "\x1B[>24;279;0c\x1B[?63;1;2c", "mlterm", true,
       any, standard, false, false},
      {"terminology: named, the safe path until seen", "\x1B[>61;337;0c\x1B[?64;1;9c", "xterm",
       false, none, truecolor, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from the same claimed traits, which were built for xterm-256color; c.term
    // serves only to tell engines apart.
    const TerminalTraits t = traits_after_query(claimed, read_chunks({c.answers}).answers, c.term);
    EXPECT_EQ(t.erases_in_background, c.erases);
    EXPECT_EQ(t.repeat, c.repeat);
    EXPECT_EQ(t.color, c.color);
    EXPECT_EQ(t.application_keypad, c.keypad);
    EXPECT_EQ(t.line_feed_is_enter, c.line_feed_is_enter);
    // The query says nothing of the character set, so the one found in the environment must come
    // through unchanged.
    EXPECT_EQ(t.charset, claimed.charset);
  }
  // The colours stay as the environment has them where the engine is known; the Linux
  // console's bright-as-bold is for the Linux console alone.
  const TerminalTraits plain = terminal_traits_for({"xterm-256color", "", "", "", ""});
  // The counterpart of the tmux case above, which kept truecolor because the environment claimed
  // it. Here COLORTERM is empty, and the same answer must not raise the colours beyond standard.
  EXPECT_EQ(traits_after_query(plain, read_chunks({std::string(kTmux)}).answers, "tmux").color,
            ColorMode::standard);
  // An environment that says "linux" gives the console's colours before any answer. The xterm
  // identity then overrules TERM, and the colours must go back to standard.
  const TerminalTraits console = terminal_traits_for({"linux", "", "", "", ""});
  ASSERT_EQ(console.color, ColorMode::linux_console);
  EXPECT_EQ(traits_after_query(console, read_chunks({std::string(kXterm)}).answers, "linux").color,
            ColorMode::standard);
  // st's answer and the console's with TERM forced: neither is assumed, and the colours are
  // those both show right.
  const TerminalTraits forced =
      traits_after_query(plain, read_chunks({"\x1B[?6c"}).answers, "xterm-256color");
  // A third outcome for the same bytes: "\x1B[?6c" gives linux_console colours with TERM=linux and
  // leaves st its claimed ones, but with neither named it gives this mode, without background
  // erase or REP.
  EXPECT_EQ(forced.color, ColorMode::standard_ending_bold);
  EXPECT_FALSE(forced.erases_in_background);
  EXPECT_EQ(forced.repeat, RepeatKind::none);
  // dvtm, which does not answer, keeps the keypad mode a multiplexer needs.
  const TerminalTraits dvtm = terminal_traits_for({"dvtm-256color", "", "", "", ""});
  // Here the keypad mode comes from TERM, before any query. An empty answer leaves it as it was:
  // on for dvtm, and off in the unanswered case of the table, which started with it off.
  ASSERT_TRUE(dvtm.application_keypad);
  EXPECT_TRUE(
      traits_after_query(dvtm, read_chunks({""}).answers, "dvtm-256color").application_keypad);
}

}  // namespace
}  // namespace zik
