// The terminal's answers to the start-up query: picked out of the input with the keys
// typed meanwhile left in order, and the traits each engine's answer allows.
#include "console/terminal_environment.h"
#include "console/terminal_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zik {
namespace {

// What the engines on this machine answer to CSI > c CSI c.
constexpr std::string_view kTmux = "\x1B[>84;0;0c\x1B[?1;2c";
constexpr std::string_view kScreen = "\x1B[>83;40900;0c\x1B[?1;2c";
constexpr std::string_view kXterm = "\x1B[>41;379;0c\x1B[?64;1;2;6;9;15;16;17;18;21;22;28c";
// The one answer here without an identity part: the identity stays empty and the primary is "?6".
// That primary alone is enough to name the Linux console, while "?1;2" alone, which tmux and GNU
// screen send too, names no engine.
constexpr std::string_view kLinuxConsole = "\x1B[?6c";

// What one simulated wait leaves behind: the bytes handed on as keys, the answers picked out, and
// whether the reader had seen the end of the answers by itself.
struct Read {
  std::string keys;
  QueryAnswers answers;
  bool done = false;
};

// Feeds the chunks one by one, as separate reads would deliver them, then ends the wait.
Read read_chunks(const std::vector<std::string>& chunks) {
  QueryReader reader;
  Read r;
  // Keys collect in one string over all the chunks, so the order across reads can be compared as
  // well as the order within one.
  for (const std::string& chunk : chunks) reader.feed(chunk, r.keys);
  // Asked before finish(), so it tells whether the input itself completed the answers, not merely
  // that the wait was ended.
  r.done = reader.done();
  // A sequence that may still become an answer is held back by feed(); finish() gives it up as
  // keys. With "\x1B[>84;0" as the whole input, those bytes reach the keys only here.
  reader.finish(r.keys);
  r.answers = reader.answers();
  return r;
}

// Every split of `bytes` into two reads gives the same result as one read.
Read read_every_split(const std::string& bytes) {
  const Read whole = read_chunks({bytes});
  // Both parts are non-empty: the five bytes of "\x1B[?6c" are cut at 1 to 4. Cut 1 leaves a lone
  // Esc at the end of a read, where the reader cannot know yet whether a key or an answer has
  // begun. An input of fewer than two bytes has no cut to try.
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    const Read split = read_chunks({bytes.substr(0, cut), bytes.substr(cut)});
    EXPECT_EQ(split.keys, whole.keys) << "cut at " << cut;
    EXPECT_EQ(split.done, whole.done) << "cut at " << cut;
    EXPECT_EQ(split.answers.identity, whole.answers.identity) << "cut at " << cut;
    EXPECT_EQ(split.answers.primary, whole.answers.primary) << "cut at " << cut;
  }
  // The uncut result goes back to the caller, which compares it with the expected values; the cuts
  // have only been compared with it.
  return whole;
}

TEST(QueryReader, AnswersAreTakenOutAndTypedKeysStayInOrder) {
  struct Case {
    const char* label;
    std::string input;
    std::string keys;  // handed on, in order
    bool done;
    // Empty when no identity answer came; a part left out of an answer that did come is -1, as in
    // "41;;0", which gives 41, -1, 0.
    std::optional<std::array<int, 3>> identity;
    std::string primary;
  };
  // The primary answer is the fence that ends the reading. In the case with keys on all sides,
  // "\x1B[>1;2;3c" has the form of an identity but follows the fence, so it is handed on as keys
  // and the identity stays 84, 0, 0.
  const std::vector<Case> cases = {
      {"tmux", std::string(kTmux), "", true, {{84, 0, 0}}, "?1;2"},
      {"GNU screen", std::string(kScreen), "", true, {{83, 40900, 0}}, "?1;2"},
      {"xterm", std::string(kXterm), "", true, {{41, 379, 0}},
       "?64;1;2;6;9;15;16;17;18;21;22;28"},
      {"Linux console: only the fence", std::string(kLinuxConsole), "", true, {}, "?6"},
      {"no answer: keys only", "ab\r", "ab\r", false, {}, ""},
      {"keys before, between and after the answers",
       "x\x1B[A" "\x1B[>84;0;0c" "\x1B" "y" "\x1B[?1;2c" "z\x1B[>1;2;3c",
       "x\x1B[A\x1By" "z\x1B[>1;2;3c", true, {{84, 0, 0}}, "?1;2"},
      {"a lone Esc and a function key beside the answers", "\x1B\x1B[>84;0;0c\x1BOP\x1B[?1;2c",
       "\x1B\x1BOP", true, {{84, 0, 0}}, "?1;2"},
      {"another report is a key's business (the decoder drops it)", "\x1B[?1;2$y\x1B[?6c",
       "\x1B[?1;2$y", true, {}, "?6"},
      {"the identity with a part left out", "\x1B[>41;;0c\x1B[?1;2c", "", true, {{41, -1, 0}},
       "?1;2"},
      {"an answer cut short at the end of the wait", "\x1B[>84;0", "\x1B[>84;0", false, {}, ""},
      {"the break key typed during the wait", "\x1C\x1B[>84;0;0c\x1B[?1;2c", "\x1C", true,
       {{84, 0, 0}}, "?1;2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Read r = read_every_split(c.input);
    EXPECT_EQ(r.keys, c.keys);
    EXPECT_EQ(r.done, c.done);
    EXPECT_EQ(r.answers.identity, c.identity);
    EXPECT_EQ(r.answers.primary, c.primary);
  }
}

TEST(QueryReader, AnAnswerLongerThanAnyRealOneIsHandedOn) {
  // 204 bytes with no end in sight until the last: the reader must not hold back input without
  // limit while it waits for the closing "c".
  const std::string endless = "\x1B[>" + std::string(200, '1') + "c";
  const Read r = read_chunks({endless, "\x1B[?6c"});
  EXPECT_FALSE(r.answers.identity);
  // Only the start is compared, which shows that the sequence went to the keys instead of being
  // dropped.
  EXPECT_EQ(r.keys.substr(0, 3), "\x1B[>");
  // Giving up on one sequence does not stop the search: the fence in the next chunk is still
  // recognised.
  EXPECT_TRUE(r.done);
}

TEST(TerminalEngine, EachAnswerNamesItsEngine) {
  struct Case {
    const char* label;
    std::string answers;
    TerminalEngine engine;
  };
  // The first number of the identity does not settle the engine by itself. 41 with 379 is xterm
  // but 41 with 95 is not, and 0 with 379 is xterm but 0 with 136 is not, so the second number has
  // to be looked at too.
  const std::vector<Case> cases = {
      {"tmux", std::string(kTmux), TerminalEngine::tmux},
      {"GNU screen", std::string(kScreen), TerminalEngine::gnu_screen},
      {"xterm", std::string(kXterm), TerminalEngine::xterm},
      {"xterm as a VT100", "\x1B[>0;379;0c\x1B[?1;2c", TerminalEngine::xterm},
      {"Linux console", std::string(kLinuxConsole), TerminalEngine::linux_console},
      {"VTE", "\x1B[>65;6800;1c\x1B[?65;1;9c", TerminalEngine::unknown},
      {"urxvt", "\x1B[>85;95;0c\x1B[?1;2c", TerminalEngine::unknown},
      {"PuTTY (an xterm number, its own version)", "\x1B[>0;136;0c\x1B[?6c",
       TerminalEngine::unknown},
      {"an old xterm look-alike", "\x1B[>41;95;0c\x1B[?1;2c", TerminalEngine::unknown},
      {"only the fence, not the console's", "\x1B[?1;2c", TerminalEngine::unknown},
      {"no answer (dvtm)", "", TerminalEngine::unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine_of(read_chunks({c.answers}).answers), c.engine) << c.label;
  }
}

TEST(TerminalEngine, TraitsFollowTheAnswerWhateverTheEnvironmentSays) {
  // TERM=xterm-256color from a shell start-up file, XTERM_VERSION and COLORTERM passed on
  // from the xterm outside: the environment claims xterm everywhere.
  const TerminalTraits claimed = terminal_traits_for(
      {"xterm-256color", "truecolor", "", "", "XTerm(379)"});
  // The claim has to be the most generous one, or the cases below that expect less would pass
  // without the answer having taken anything away.
  ASSERT_TRUE(claimed.erases_in_background);
  ASSERT_EQ(claimed.repeat, RepeatKind::any);
  ASSERT_EQ(claimed.color, ColorMode::truecolor);
  struct Case {
    const char* label;
    std::string answers;
    bool erases;
    RepeatKind repeat;
    ColorMode color;
  };
  // An answer can only confirm or reduce what was claimed. The erase and the repeat are kept only
  // for engines known to have them, so an unknown engine loses both but keeps its colours; no
  // answer at all loses the colours as well.
  const std::vector<Case> cases = {
      {"xterm", std::string(kXterm), true, RepeatKind::any, ColorMode::truecolor},
      {"tmux", std::string(kTmux), true, RepeatKind::ascii, ColorMode::truecolor},
      {"GNU screen: no erase, no REP, no 24-bit colour", std::string(kScreen), false,
       RepeatKind::none, ColorMode::standard},
      {"no answer (dvtm): the same", "", false, RepeatKind::none, ColorMode::standard},
      {"an engine not known here: colours as claimed", "\x1B[>65;6800;1c\x1B[?65;1;9c", false,
       RepeatKind::none, ColorMode::truecolor},
      {"Linux console", std::string(kLinuxConsole), true, RepeatKind::none,
       ColorMode::linux_console},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TerminalTraits t = traits_after_query(claimed, read_chunks({c.answers}).answers);
    EXPECT_EQ(t.erases_in_background, c.erases);
    EXPECT_EQ(t.repeat, c.repeat);
    EXPECT_EQ(t.color, c.color);
    // The answers say nothing about the character set, so it must come through unchanged in every
    // case.
    EXPECT_EQ(t.charset, claimed.charset);
  }
  // The colours stay as the environment has them where the engine is known.
  const TerminalTraits plain = terminal_traits_for({"xterm-256color", "", "", "", ""});
  // The same tmux answer left truecolor in place above; here the environment claims no such thing,
  // and the answer must not add it.
  EXPECT_EQ(traits_after_query(plain, read_chunks({std::string(kTmux)}).answers).color,
            ColorMode::standard);
}

}  // namespace
}  // namespace zik
