// Tests of the key decoder: every form of every key, the lone Esc's wait, unknown sequences.
#include "console/keys/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace zik {

// Failing rows print their events as keys rather than as raw bytes.
void PrintTo(const KeyEvent& e, std::ostream* os) {
  if (e.kind == KeyEvent::Kind::break_key) {
    *os << "break";
  } else if (e.key.code == 0) {
    *os << "ext(" << int{e.key.scan} << ")";
  } else {
    *os << "chr(" << int{e.key.code} << ")";
  }
}

namespace {

using namespace std::chrono_literals;
using Events = std::vector<KeyEvent>;

const Clock::time_point t0{};

KeyEvent chr(int code) {
  return {KeyEvent::Kind::key, {static_cast<std::uint8_t>(code), 0}};
}
KeyEvent ext(int scan_code) {
  return {KeyEvent::Kind::key, {0, static_cast<std::uint8_t>(scan_code)}};
}
KeyEvent brk() {
  return {KeyEvent::Kind::break_key, {}};
}

// Everything one read delivers, then a read that waits in vain long past the deadline.
Events decode(std::string_view bytes, InputOptions options = {}) {
  KeyDecoder decoder(options);
  Events out;
  decoder.feed(bytes, t0, out);
  decoder.expire(t0 + 1s, out);
  return out;
}

struct Row {
  const char* label;
  std::string bytes;
  Events expected;
};

void check_rows(const std::vector<Row>& rows, InputOptions options = {}) {
  for (const Row& row : rows) EXPECT_EQ(decode(row.bytes, options), row.expected) << row.label;
}

constexpr InputOptions kCp437{Charset::cp437, false};
constexpr InputOptions kLines{Charset::utf8, true};

TEST(KeyDecoder, OrdinaryKeysAndControlCodes) {
  check_rows({
      {"letter", "a", {chr('a')}},
      {"Enter (CR)", "\r", {chr(13)}},
      {"keypad Enter in tmux (LF) stays LF", "\n", {chr(10)}},
      {"Tab", "\t", {chr(9)}},
      {"Backspace as DEL", "\x7f", {chr(8)}},
      {"Backspace as BS", "\b", {chr(8)}},
      {"Ctrl+A", "\x01", {chr(1)}},
      {"Ctrl+Z", "\x1a", {chr(26)}},
      {"Ctrl+C is a key, not a break", "\x03", {chr(3)}},
      {"Ctrl+\\ is the break key", "\x1c", {brk()}},
      {"Ctrl+] stays itself", "\x1d", {chr(0x1d)}},
      {"Ctrl+@ reads as the PC's Ctrl+2", std::string(1, '\0'), {ext(3)}},
      {"several in one read", "ab\r", {chr('a'), chr('b'), chr(13)}},
  });
}

TEST(KeyDecoder, XtermAndVteSequences) {
  check_rows({
      {"Up", "\x1b[A", {ext(72)}},
      {"Down", "\x1b[B", {ext(80)}},
      {"Right", "\x1b[C", {ext(77)}},
      {"Left", "\x1b[D", {ext(75)}},
      {"Home", "\x1b[H", {ext(71)}},
      {"End", "\x1b[F", {ext(79)}},
      {"application Up", "\x1bOA", {ext(72)}},
      {"application Down", "\x1bOB", {ext(80)}},
      {"application Right", "\x1bOC", {ext(77)}},
      {"application Left", "\x1bOD", {ext(75)}},
      {"application Home", "\x1bOH", {ext(71)}},
      {"application End", "\x1bOF", {ext(79)}},
      {"keypad 5", "\x1b[E", {ext(76)}},
      {"Insert", "\x1b[2~", {ext(82)}},
      {"Delete", "\x1b[3~", {ext(83)}},
      {"PgUp", "\x1b[5~", {ext(73)}},
      {"PgDn", "\x1b[6~", {ext(81)}},
      {"F1", "\x1bOP", {ext(59)}},
      {"F2", "\x1bOQ", {ext(60)}},
      {"F3", "\x1bOR", {ext(61)}},
      {"F4", "\x1bOS", {ext(62)}},
      {"F5", "\x1b[15~", {ext(63)}},
      {"F6", "\x1b[17~", {ext(64)}},
      {"F7", "\x1b[18~", {ext(65)}},
      {"F8", "\x1b[19~", {ext(66)}},
      {"F9", "\x1b[20~", {ext(67)}},
      {"F10", "\x1b[21~", {ext(68)}},
      {"F11", "\x1b[23~", {ext(133)}},
      {"F12", "\x1b[24~", {ext(134)}},
      {"Shift+Tab", "\x1b[Z", {ext(15)}},
      {"keypad Enter, application keypad", "\x1bOM", {chr(13)}},
      {"keypad 0, application keypad", "\x1bOp", {chr('0')}},
      {"keypad 9, application keypad", "\x1bOy", {chr('9')}},
      {"keypad +, application keypad", "\x1bOk", {chr('+')}},
  });
}

// Cursor and function keys with Ctrl or Alt, and function keys with Shift, are the PC's
// own keystrokes (Ctrl+Left is not Left, so it erases nothing in a field); Shift with a
// cursor key is that key, as on the PC's grey keys. Alt wins over Ctrl.
TEST(KeyDecoder, ModifiedKeysAreThePcsOwnKeystrokes) {
  check_rows({
      {"Ctrl+Up", "\x1b[1;5A", {ext(141)}},
      {"Ctrl+Left", "\x1b[1;5D", {ext(115)}},
      {"Ctrl+Right", "\x1b[1;5C", {ext(116)}},
      {"Alt+Left", "\x1b[1;3D", {ext(155)}},
      {"Shift+Down", "\x1b[1;2B", {ext(80)}},
      {"Alt+PgUp", "\x1b[5;3~", {ext(153)}},
      {"Ctrl+Delete", "\x1b[3;5~", {ext(147)}},
      {"Ctrl+Alt+Delete", "\x1b[3;7~", {ext(163)}},
      {"Shift+F1", "\x1b[1;2P", {ext(84)}},
      {"Ctrl+F5", "\x1b[15;5~", {ext(98)}},
      {"Alt+F10", "\x1b[21;3~", {ext(113)}},
      {"Ctrl+F12", "\x1b[24;5~", {ext(138)}},
      {"Ctrl+Shift+Home", "\x1b[1;6H", {ext(119)}},
      {"old xterm Ctrl+F1 in SS3", "\x1bO5P", {ext(94)}},
      {"rxvt Ctrl+Left", "\x1bOd", {ext(115)}},
      {"rxvt Shift+Left", "\x1b[d", {ext(75)}},
      {"rxvt Ctrl+Delete", "\x1b[3^", {ext(147)}},
      {"Ctrl+keypad 5", "\x1b[1;5E", {ext(143)}},
  });
}

TEST(KeyDecoder, TmuxScreenAndLinuxConsoleSequences) {
  check_rows({
      {"tmux/screen Home", "\x1b[1~", {ext(71)}},
      {"tmux/screen End", "\x1b[4~", {ext(79)}},
      {"Linux F1", "\x1b[[A", {ext(59)}},
      {"Linux F2", "\x1b[[B", {ext(60)}},
      {"Linux F3", "\x1b[[C", {ext(61)}},
      {"Linux F4", "\x1b[[D", {ext(62)}},
      {"Linux F5", "\x1b[[E", {ext(63)}},
      {"Linux keypad 5", "\x1b[G", {ext(76)}},
      {"Linux ESC [ [ with an unknown letter", "\x1b[[Zq", {ext(0), chr('q')}},
      {"rxvt Home", "\x1b[7~", {ext(71)}},
      {"rxvt End", "\x1b[8~", {ext(79)}},
      {"rxvt F1", "\x1b[11~", {ext(59)}},
      {"rxvt F4", "\x1b[14~", {ext(62)}},
      {"rxvt Ctrl+Delete", "\x1b[3^", {ext(147)}},
      {"rxvt Shift+Up", "\x1b[a", {ext(72)}},
      {"rxvt Ctrl+Left", "\x1bOd", {ext(115)}},
  });
}

TEST(KeyDecoder, AltWithAKeyGivesItsScanCode) {
  check_rows({
      {"Alt+Q", "\x1bq", {ext(16)}},
      {"Alt+Shift+Q", "\x1bQ", {ext(16)}},
      {"Alt+P", "\x1bp", {ext(25)}},
      {"Alt+A", "\033a", {ext(30)}},
      {"Alt+L", "\x1bl", {ext(38)}},
      {"Alt+Z", "\x1bz", {ext(44)}},
      {"Alt+M", "\x1bm", {ext(50)}},
      {"Alt+1", "\0331", {ext(120)}},
      {"Alt+9", "\0339", {ext(128)}},
      {"Alt+0", "\0330", {ext(129)}},
      {"Alt+-", "\x1b-", {ext(130)}},
      {"Alt+=", "\x1b=", {ext(131)}},
      {"Alt+Space is a blank", "\x1b ", {chr(' ')}},
      {"two Escs", "\x1b\x1b", {chr(27), chr(27)}},
      {"Esc, then the break key", "\x1b\x1c", {chr(27), brk()}},
      {"Alt+[ alone", "\x1b[", {ext(26)}},
      {"Alt+Shift+O alone", "\x1bO", {ext(24)}},
  });
}

TEST(KeyDecoder, KittyCtrlPauseIsTheBreakKey) {
  check_rows({
      {"Ctrl+Pause", "\x1b[57362;5u", {brk()}},
      {"Ctrl+Pause with Num Lock", "\x1b[57362;133u", {brk()}},
      {"Pause alone", "\x1b[57362u", {}},
      {"Ctrl+Shift+Pause", "\x1b[57362;6u", {}},
      {"Ctrl+Pause released", "\x1b[57362;5:3u", {}},
      {"another CSI u key is a key", "\x1b[97;5u", {ext(0)}},
  });
}

// Alt+Backspace or Alt+Enter must not read as Esc (which erases a typed entry) and then
// the key.
TEST(KeyDecoder, AltWithAControlKeyIsAnExtendedKey) {
  check_rows({
      {"Alt+Backspace as ESC DEL", "\x1b\x7f", {ext(14)}},
      {"Alt+Backspace as ESC BS", "\x1b\b", {ext(14)}},
      {"Alt+Enter", "\x1b\r", {ext(28)}},
      {"Alt+Tab", "\x1b\t", {ext(165)}},
      {"Alt+Ctrl+A as Alt+A", "\x1b\x01", {ext(30)}},
      {"Alt+Ctrl+J as Alt+J", "\x1b\n", {ext(36)}},
      {"Alt+Ctrl+@ as Alt+2", std::string("\x1b\0", 2), {ext(121)}},
      {"Alt+Ctrl+] as Alt+]", "\x1b\x1d", {ext(27)}},
      {"Alt+Ctrl+_ as Alt+-", "\x1b\x1f", {ext(130)}},
      {"Alt+Enter, then a key", "\x1b\rx", {ext(28), chr('x')}},
      {"Alt+e acute (UTF-8)", "\x1b\xc3\xa9", {ext(0)}},
      {"Alt+euro: not in CP437", "\x1b\xe2\x82\xacz", {chr('z')}},
  });
}

// F13-F20 of a VT220 keyboard, Shift+F1-F8 on the Linux console and the like: a prompt
// must end on them and a field must get its byte 0, as for any other extended key.
TEST(KeyDecoder, UnknownSequencesAreOneExtendedKey) {
  check_rows({
      {"F13 / Linux Shift+F1", "\x1b[25~x", {ext(0), chr('x')}},
      {"F14", "\x1b[26~", {ext(0)}},
      {"F20", "\x1b[34~", {ext(0)}},
      {"unknown number", "\x1b[99~x", {ext(0), chr('x')}},
      {"huge number", "\x1b[99999999999~x", {ext(0), chr('x')}},
      {"modified unknown number", "\x1b[29;2~", {ext(0)}},
      {"unknown final", "\x1b[1;5Yx", {ext(0), chr('x')}},
      {"unknown SS3", "\x1bO~x", {ext(0), chr('x')}},
      {"intermediate byte", "\x1b[1 qx", {ext(0), chr('x')}},
      {"two unknown in a row", "\x1b[25~\x1b[26~", {ext(0), ext(0)}},
  });
}

TEST(KeyDecoder, ReportsAndMalformedSequencesAreDroppedWhole) {
  check_rows({
      {"device attributes report", "\x1b[?62;22cx", {chr('x')}},
      {"secondary attributes report", "\x1b[>1;2;3cx", {chr('x')}},
      {"focus in", "\x1b[Ix", {chr('x')}},
      {"focus out", "\x1b[Ox", {chr('x')}},
      {"bracketed paste markers", "\x1b[200~hi\x1b[201~", {chr('h'), chr('i')}},
      {"SGR mouse press", "\x1b[<0;10;5Mx", {chr('x')}},
      {"SGR mouse release", "\x1b[<0;10;5mx", {chr('x')}},
      {"X10 mouse report", "\x1b[M !!x", {chr('x')}},
      {"X10 mouse report, far right", "\x1b[M\x23\xff\xe0x", {chr('x')}},
      {"X10 mouse report with an Esc byte", "\x1b[M \x1b!x", {chr('x')}},
      {"two X10 mouse reports", "\x1b[M !!\x1b[M#!!x", {chr('x')}},
      {"X10 mouse report cut at the deadline", "\x1b[M !", {}},
      {"rxvt mouse report", "\x1b[32;10;5Mx", {chr('x')}},
      {"parameter after an intermediate", "\x1b[1 2qx", {chr('x')}},
      {"interrupted by a new sequence", "\x1b[1;2\x1b[B", {ext(80)}},
      {"interrupted by Esc and a key", "\x1b[1;2\x1bx", {ext(45)}},
      {"cut by a control key", "\x1b[1\r", {chr(13)}},
      {"cut by the break key", "\x1b[1\x1c", {brk()}},
      {"cut by UTF-8", "\x1b[1\xc3\xa9", {chr(0x82)}},
      {"over-long, skipped to its end", "\x1b[" + std::string(200, '1') + "~z", {chr('z')}},
      {"over-long, cut by a key", "\x1b[" + std::string(200, ';') + "\rz", {chr(13), chr('z')}},
      {"partial sequence at the deadline", "\x1b[1;", {}},
  });
}

TEST(KeyDecoder, Utf8BecomesCp437) {
  check_rows({
      {"e acute", "\xc3\xa9", {chr(0x82)}},
      {"pound", "\xc2\xa3", {chr(0x9c)}},
      {"sharp s", "\xc3\x9f", {chr(0xe1)}},
      {"light shade", "\xe2\x96\x91", {chr(0xb0)}},
      {"euro: not in CP437", "\xe2\x82\xacz", {chr('z')}},
      {"emoji: not in CP437", "\xf0\x9f\x98\x80z", {chr('z')}},
      {"stray continuation", "\xa9z", {chr('z')}},
      {"truncated by ASCII", "\xc3z", {chr('z')}},
      {"truncated by Esc sequence", "\xe2\x96\x1b[A", {ext(72)}},
      {"overlong slash", "\xc0\xafz", {chr('z')}},
      {"overlong three bytes", "\xe0\x80\xafz", {chr('z')}},
      {"surrogate", "\xed\xa0\x80z", {chr('z')}},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80z", {chr('z')}},
      {"never a lead", "\xffz", {chr('z')}},
  });
}

// A terminal set to CP437 (a BBS terminal, luit) sends each character as its code.
TEST(KeyDecoder, Cp437InputIsTakenByteForByte) {
  check_rows(
      {
          {"e acute", "\x82", {chr(0x82)}},
          {"light shade", "\xb0", {chr(0xb0)}},
          {"the last code", "\xff", {chr(0xff)}},
          {"what would be UTF-8 is two characters", "\xc3\xa9", {chr(0xc3), chr(0xa9)}},
          {"what would be a C1 CSI is a character", "\x9b\x41", {chr(0x9b), chr('A')}},
          {"ASCII as ever", "a\r", {chr('a'), chr(13)}},
          {"Backspace as DEL", "\x7f", {chr(8)}},
          {"the break key", "\x1c", {brk()}},
          {"sequences as ever", "\x1b[A\x1b[24~", {ext(72), ext(134)}},
          {"Alt with a character beyond ASCII", "\x1b\x82", {ext(0)}},
          {"a sequence cut by a character", "\x1b[1\x82", {chr(0x82)}},
      },
      kCp437);
  check_rows({{"the same bytes as UTF-8", "\xc3\xa9\xff", {chr(0x82)}}});
}

// Piped or scripted input is lines, ended however the writer ended them.
TEST(KeyDecoder, LineEndsAreEachOneEnter) {
  check_rows(
      {
          {"LF", "a\nb", {chr('a'), chr(13), chr('b')}},
          {"CR", "a\rb", {chr('a'), chr(13), chr('b')}},
          {"CR LF", "a\r\nb", {chr('a'), chr(13), chr('b')}},
          {"two LFs are two lines", "\n\n", {chr(13), chr(13)}},
          {"two CRs are two lines", "\r\r", {chr(13), chr(13)}},
          {"LF CR is two line ends", "\n\r", {chr(13), chr(13)}},
          {"CR LF LF is two line ends", "\r\n\n", {chr(13), chr(13)}},
          {"CR LF CR LF", "\r\n\r\n", {chr(13), chr(13)}},
          {"Esc, then the end of the line", "\x1b\n", {chr(27), chr(13)}},
          {"Esc, then CR LF", "\x1b\r\n", {chr(27), chr(13)}},
          {"a sequence, then LF", "\x1b[A\n", {ext(72), chr(13)}},
          {"CR, a sequence, LF", "\r\x1b[A\n", {chr(13), ext(72), chr(13)}},
          {"a sequence cut by CR LF", "\x1b[1\r\nx", {chr(13), chr('x')}},
          {"Tab and Ctrl+K stay themselves", "\t\x0b", {chr(9), chr(11)}},
      },
      kLines);
  check_rows({{"on a terminal LF is Ctrl+J", "\r\n", {chr(13), chr(10)}}});

  // A CR LF split between two reads, even with a quiet wait between them.
  for (const bool quiet : {false, true}) {
    KeyDecoder decoder(kLines);
    Events out;
    decoder.feed("a\r", t0, out);
    if (quiet) decoder.expire(t0 + 1s, out);
    decoder.feed("\nb\n", t0 + 2s, out);
    EXPECT_EQ(out, (Events{chr('a'), chr(13), chr('b'), chr(13)})) << "quiet: " << quiet;
  }

  // A BBS caller's terminal: CP437 bytes in lines.
  check_rows({{"both", "\x82\r\n\xff\n", {chr(0x82), chr(13), chr(0xff), chr(13)}}},
             {Charset::cp437, true});
}

// Two reads with data, `gap` apart; `quiet` a read in between that waited until then
// and came back empty.
Events decode_split(std::string_view first, std::string_view second, std::chrono::milliseconds gap,
                    bool quiet) {
  KeyDecoder decoder;
  Events out;
  decoder.feed(first, t0, out);
  if (quiet) decoder.expire(t0 + gap, out);
  decoder.feed(second, t0 + gap, out);
  decoder.expire(t0 + gap + 1s, out);
  return out;
}

TEST(KeyDecoder, OnlyAQuietWaitPastTheDeadlineEndsAHeldSequence) {
  const auto soon = kEscTimeout - 5ms;
  const auto late = kEscTimeout + 5ms;
  struct Split {
    const char* label;
    std::string first, second;
    std::chrono::milliseconds gap;
    bool quiet;
    Events expected;
  };
  const Split cases[] = {
      {"Up split after Esc, read late", "\x1b", "[A", 1000ms, false, {ext(72)}},
      {"Up split after Esc, a quiet wait short of the deadline",
       "\x1b",
       "[A",
       soon,
       true,
       {ext(72)}},
      {"Esc, a quiet wait past the deadline, then [A",
       "\x1b",
       "[A",
       late,
       true,
       {chr(27), chr('['), chr('A')}},
      {"Up split after [, read late", "\x1b[", "A", 1000ms, false, {ext(72)}},
      {"Alt+X split, read late", "\x1b", "x", 1000ms, false, {ext(45)}},
      {"Esc, a quiet wait past the deadline, then x", "\x1b", "x", late, true, {chr(27), chr('x')}},
      {"modified key split in its parameters, read late",
       "\x1b[1;",
       "5A",
       1000ms,
       false,
       {ext(141)}},
      {"broken sequence, a quiet wait, then a key", "\x1b[1;", "x", late, true, {chr('x')}},
      {"X10 mouse report split, read late", "\x1b[M ", "!!x", 1000ms, false, {chr('x')}},
      {"UTF-8 split, however late", "\xc3", "\xa9", 1000ms, true, {chr(0x82)}},
  };
  for (const Split& c : cases)
    EXPECT_EQ(decode_split(c.first, c.second, c.gap, c.quiet), c.expected) << c.label;
}

// Over a network (a BBS caller) a key's bytes may come far apart or joined with the next
// key's, and no terminal there sends an Alt prefix.
TEST(KeyDecoder, NetworkKeysWaitLongerAndEscIsNeverAlt) {
  const InputOptions network{.charset = Charset::cp437, .line_ends = true, .network = true};
  struct Case {
    const char* label;
    std::vector<std::pair<std::chrono::milliseconds, std::string>> reads;  // at t0 + first
    Events expected;
  };
  const Case cases[] = {
      {"Esc and Q in one packet", {{0ms, "\x1bQ"}}, {chr(27), chr('Q')}},
      {"Esc and a digit, a CP437 letter, Ctrl+A, Enter",
       {{0ms,
         "\x1b"
         "1\x1b\x82\x1b\x01\x1b\r"}},
       {chr(27), chr('1'), chr(27), chr(0x82), chr(27), chr(1), chr(27), chr(13)}},
      {"Down split by Nagle, 40 ms apart", {{0ms, "\x1b"}, {40ms, "[B"}}, {ext(80)}},
      {"Left a byte every 100 ms", {{0ms, "\x1b"}, {100ms, "["}, {200ms, "D"}}, {ext(75)}},
      {"F5 a byte every 400 ms",
       {{0ms, "\x1b"}, {400ms, "["}, {800ms, "1"}, {1200ms, "5"}, {1600ms, "~"}},
       {ext(63)}},
      {"Esc alone", {{0ms, "\x1b"}}, {chr(27)}},
      {"Esc, then [ and nothing more", {{0ms, "\x1b["}}, {chr(27), chr('[')}},
      {"Esc, then x past the wait",
       {{0ms, "\x1b"}, {kNetworkEscTimeout + 1ms, "x"}},
       {chr(27), chr('x')}},
      {"Esc, then Up", {{0ms, "\x1b\x1b[A"}}, {chr(27), ext(72)}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder(network);
    Events out;
    for (const auto& [at, bytes] : c.reads) {
      decoder.expire(t0 + at, out);  // a wait that came back empty just before
      decoder.feed(bytes, t0 + at, out);
    }
    decoder.expire(t0 + c.reads.back().first + kNetworkEscTimeout, out);
    EXPECT_EQ(out, c.expected) << c.label;
  }
  KeyDecoder decoder(network);
  Events out;
  decoder.feed("\x1b", t0, out);
  EXPECT_EQ(decoder.deadline(), t0 + kNetworkEscTimeout);
  EXPECT_EQ(KeyDecoder().esc_timeout(), kEscTimeout);  // a local terminal's stays short
}

// A door asks for no application mode, and BBS terminals send no ESC O sequence but
// F1-F4's: over a network Esc and O are a prefix only for those. Esc and bytes after [
// that make no key a terminal sends are what was typed. Each row in one packet and with
// 200 ms between the Esc and the rest (a client that holds a lone Esc sends them together).
TEST(KeyDecoder, NetworkEscOAndBrokenSequencesAreTheKeysTyped) {
  const InputOptions network{.charset = Charset::cp437, .line_ends = true, .network = true};
  const auto typed = [](std::string_view text) {
    Events out{chr(27)};
    for (const char c : text) out.push_back(chr(static_cast<std::uint8_t>(c)));
    return out;
  };
  struct Case {
    const char* label;
    std::string after_esc;
    Events expected;
  };
  const Case cases[] = {
      {"Oscar", "Oscar", typed("Oscar")},
      {"Otto", "Otto", typed("Otto")},
      {"Olga", "Olga", typed("Olga")},
      {"OMG (not keypad Enter)", "OMG", typed("OMG")},
      {"O and the cursor keys' application Up", "OA", typed("OA")},
      {"O and Esc", "O\x1b", {chr(27), chr('O'), chr(27)}},
      {"O and Enter", "O\r", {chr(27), chr('O'), chr(13)}},
      {"F1 (ESC O P)", "OP", {ext(59)}},
      {"F4 (ESC O S)", "OS", {ext(62)}},
      {"[1]", "[1]", typed("[1]")},
      {"[Mary (no mouse report)", "[Mary", typed("[Mary")},
      {"[1 and nothing more", "[1", typed("[1")},
      {"[1 and a CP437 letter", "[1\x82", {chr(27), chr('['), chr('1'), chr(0x82)}},
      {"Up", "[A", {ext(72)}},
      {"F5", "[15~", {ext(63)}},
  };
  for (const Case& c : cases) {
    for (const auto gap : {0ms, 200ms}) {
      KeyDecoder decoder(network);
      Events out;
      decoder.feed("\x1b", t0, out);
      decoder.expire(t0 + gap, out);
      decoder.feed(c.after_esc, t0 + gap, out);
      decoder.expire(t0 + gap + kNetworkEscTimeout, out);
      EXPECT_EQ(out, c.expected) << c.label << ", " << gap.count() << " ms after the Esc";
    }
  }
  // A local terminal keeps its keypad's and cursor keys' ESC O forms.
  KeyDecoder local;
  Events out;
  local.feed("\x1bOM", t0, out);
  EXPECT_EQ(out, (Events{chr(13)}));
}

// Esc pressed alone acts 25 ms later: soon enough that nobody notices the wait, and still
// long enough for the rest of a key's sequence to arrive. Written out as a figure, so that
// a change of the constant shows here.
TEST(KeyDecoder, LoneEscActsAfter25Milliseconds) {
  KeyDecoder decoder;
  Events out;
  decoder.feed("\x1b", t0, out);
  EXPECT_EQ(decoder.deadline(), t0 + 25ms);
  decoder.expire(t0 + 24ms, out);
  EXPECT_TRUE(out.empty());
  decoder.expire(t0 + 25ms, out);
  EXPECT_EQ(out, (Events{chr(27)}));
}

TEST(KeyDecoder, DeadlineIsHeldOnlyWhileASequenceIsIncomplete) {
  KeyDecoder decoder;
  Events out;
  decoder.feed("\x1b", t0, out);
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(decoder.deadline(), t0 + kEscTimeout);
  decoder.expire(t0 + kEscTimeout - 1ms, out);
  EXPECT_TRUE(out.empty());
  decoder.expire(t0 + kEscTimeout, out);
  EXPECT_EQ(out, (Events{chr(27)}));
  EXPECT_EQ(decoder.deadline(), std::nullopt);

  // Each further byte of a sequence extends the wait from its own arrival.
  out.clear();
  decoder.feed("\x1b[", t0, out);
  decoder.feed("1", t0 + 20ms, out);
  EXPECT_EQ(decoder.deadline(), t0 + 20ms + kEscTimeout);
  decoder.feed(";5A", t0 + 40ms, out);
  EXPECT_EQ(out, (Events{ext(141)}));  // Ctrl+Up

  // A key after a complete sequence is not held back.
  out.clear();
  decoder.feed("\x1b[Bq", t0 + 1s, out);
  EXPECT_EQ(out, (Events{ext(80), chr('q')}));
  EXPECT_EQ(decoder.deadline(), std::nullopt);
}

TEST(KeyDecoder, FlushResolvesWhatIsHeld) {
  const Row rows[] = {
      {"lone Esc", "\x1b", {chr(27)}},
      {"Alt+[", "\x1b[", {ext(26)}},
      {"partial sequence", "\x1b[1;5", {}},
      {"partial UTF-8", "\xe2\x96", {}},
  };
  for (const Row& row : rows) {
    KeyDecoder decoder;
    Events out;
    decoder.feed(row.bytes, t0, out);
    decoder.flush(out);
    EXPECT_EQ(out, row.expected) << row.label;
    EXPECT_EQ(decoder.deadline(), std::nullopt) << row.label;
    out.clear();
    decoder.feed("z", t0, out);
    EXPECT_EQ(out, (Events{chr('z')})) << row.label << ": the next key";
  }
}

}  // namespace
}  // namespace zik
