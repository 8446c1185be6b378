#include "terminal/key_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "screen/keys.hpp"

namespace talvorin {
namespace {

namespace k = key;

// Bytes arriving together at one moment.
struct Burst {
  // Milliseconds on the test's own clock. The tables list bursts in rising order, as decode()
  // hands each time straight to the decoder as the present moment.
  std::int64_t atMs;
  std::string bytes;
};

struct DecodeCase {
  const char* name;
  std::vector<Burst> input;
  std::vector<int> expected;
};

// The case's name, for the test list.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// The input bytes of a case, escaped, for the message of a failing case.
std::string describe(const DecodeCase& c) {
  std::ostringstream os;
  for (const auto& b : c.input) {
    os << "@" << b.atMs << " \"";
    // Taken as unsigned so that a byte above 0x7F gives a table index from 0 to 15 after the
    // shift, not a negative one. Byte 0x1B prints as \x1B: 0x1B >> 4 is 1 and 0x1B & 15 is 11, the
    // digit B.
    for (const unsigned char ch : b.bytes) {
      if (ch >= 0x20 && ch < 0x7F) {
        os << ch;
      } else {
        static const char* hex = "0123456789ABCDEF";
        os << "\\x" << hex[ch >> 4] << hex[ch & 15];
      }
    }
    os << "\" ";
  }
  return os.str();
}

// Feeds the bursts, then lets the clock run out so a trailing Escape is resolved.
std::vector<int> decode(const std::vector<Burst>& input) {
  KeyDecoder decoder;
  std::vector<int> keys;
  std::int64_t last = 0;
  for (const auto& b : input) {
    // The clock moves before the bytes go in. Bytes left over from an earlier burst are thus
    // resolved first if their delay has run out, and the new bytes cannot complete them.
    decoder.timeout(b.atMs, keys);
    decoder.feed(b.bytes, b.atMs, keys);
    last = b.atMs;
  }
  // One second has to exceed the decoder's delay, or the check for pending input below would fail
  // for cases ending in a lone Escape.
  decoder.timeout(last + 1000, keys);
  EXPECT_FALSE(decoder.pending());
  return keys;
}

std::vector<Burst> at0(std::string bytes) { return {{0, std::move(bytes)}}; }

class KeyDecoderTable : public ::testing::TestWithParam<DecodeCase> {};

// One body serves the three suites below; a failure shows the escaped input as well as the two key
// lists.
TEST_P(KeyDecoderTable, DecodesToKeys) {
  EXPECT_EQ(decode(GetParam().input), GetParam().expected) << describe(GetParam());
}

const DecodeCase kPlainKeys[] = {
    {"printable", at0("aZ 9~"), {'a', 'Z', ' ', '9', '~'}},
    {"enter_is_cr", at0("\r"), {k::Enter}},
    {"ctrl_j_is_ctrl_enter", at0("\n"), {k::CtrlEnter}},
    {"tab_and_backspaces", at0("\t\x7f\x08"), {k::Tab, k::Backspace, k::Backspace}},
    {"other_control_bytes_dropped", at0(std::string("\x01\x02\x03\x00", 4) + "x"), {'x'}},
    {"utf8_latin1_to_cp437", at0("\xC3\xA9\xC3\x9C\xC3\xB1"), {0x82, 0x9A, 0xA4}},
    {"utf8_box_drawing_to_cp437", at0("\xE2\x95\x90"), {0xCD}},
    {"utf8_without_cp437_named", at0("\xE2\x82\xAC" "a"), {key::NotInCodePage + 0x20AC, 'a'}},  // euro sign
    {"utf8_control_picture_named", at0("\xE2\x98\xBA" "b"), {key::NotInCodePage + 0x263A, 'b'}},  // U+263A shows 0x01
    // Typographic characters come named, for the screen runtime to replace.
    {"utf8_typographic_named", at0("\xE2\x80\x99\xC2\xA0\xE2\x80\xA6"),
     {key::NotInCodePage + 0x2019, key::NotInCodePage + 0xA0, key::NotInCodePage + 0x2026}},
    {"bracketed_paste_marks", at0("\x1b[200~ab\x1b[201~"), {key::PasteBegin, 'a', 'b', key::PasteEnd}},
    // Inside a paste, control bytes are text to refuse by name, not keys: an Escape that does not
    // end the paste, a backspace, a form feed; line ends and Tab stay keys, as typed.
    {"paste_escape_is_text", at0("\x1b[200~a\x1b&l9X\x1b[201~"),
     {key::PasteBegin, 'a', key::NotInCodePage + 0x1B, '&', 'l', '9', 'X', key::PasteEnd}},
    {"paste_escape_then_bracket_is_text", at0("\x1b[200~\x1b[2J\x1b[201~"),
     {key::PasteBegin, key::NotInCodePage + 0x1B, '[', '2', 'J', key::PasteEnd}},
    {"paste_controls_are_text", at0(std::string("\x1b[200~\b\f\a\x7f\0\r\t\x1b[201~", 19)),
     {key::PasteBegin, key::NotInCodePage + 8, key::NotInCodePage + 12, key::NotInCodePage + 7,
      key::NotInCodePage + 0x7F, key::NotInCodePage, key::Enter, key::Tab, key::PasteEnd}},
    {"after_paste_keys_again", at0("\x1b[200~x\x1b[201~\b\x1b[A"), {key::PasteBegin, 'x', key::PasteEnd, key::Backspace, key::Up}},
    // A paste whose end never comes is over at the first Escape typed alone.
    {"unended_paste_ends_at_lone_escape", {{0, "\x1b[200~y"}, {0, "\x1b"}, {500, "\b"}},
     {key::PasteBegin, 'y', key::Escape, key::Backspace}},
    {"c1_control_named", at0("\xC2\x9B" "2"), {key::NotInCodePage + 0x9B, '2'}},
    {"utf8_overlong_dropped", at0("\xC0\xAF\xE0\x80\xAF" "c"), {'c'}},
    {"utf8_cut_by_ascii", at0("\xC3" "d"), {'d'}},
    {"stray_continuation_dropped", at0("\x80\xBF" "e"), {'e'}},
};
// The case name becomes part of the test name, so it must be unique within its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Plain, KeyDecoderTable, ::testing::ValuesIn(kPlainKeys),
                         [](const auto& tc) { return std::string(tc.param.name); });

const DecodeCase kSequences[] = {
    {"arrows_csi", at0("\x1b[A\x1b[B\x1b[C\x1b[D"), {k::Up, k::Down, k::Right, k::Left}},
    {"arrows_ss3", at0("\x1bOA\x1bOB\x1bOC\x1bOD"), {k::Up, k::Down, k::Right, k::Left}},
    {"home_end_forms", at0("\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~"),
     {k::Home, k::End, k::Home, k::End, k::Home, k::End, k::Home, k::End}},
    {"editing_block", at0("\x1b[2~\x1b[3~\x1b[5~\x1b[6~"), {k::Ins, k::Del, k::PgUp, k::PgDn}},
    {"f1_f4_ss3", at0("\x1bOP\x1bOQ\x1bOR\x1bOS"), {k::F1, k::F1 + 1, k::F1 + 2, k::F1 + 3}},
    {"f1_f5_linux_console", at0("\x1b[[A\x1b[[E"), {k::F1, k::F5}},
    {"f5_f11", at0("\x1b[15~\x1b[17~\x1b[21~\x1b[23~"), {k::F5, k::F5 + 1, k::F5 + 5, k::F5 + 6}},
    {"f12_is_ctrl_esc", at0("\x1b[24~"), {k::CtrlEsc}},
    {"shift_tab", at0("\x1b[Z"), {k::ShiftTab}},
    {"ctrl_pgup_pgdn", at0("\x1b[5;5~\x1b[6;5~"), {k::CtrlPgUp, k::CtrlPgDn}},
    {"ctrl_enter_both_forms", at0("\x1b[13;5u\x1b[27;5;13~"), {k::CtrlEnter, k::CtrlEnter}},
    {"ctrl_esc_both_forms", at0("\x1b[27;5u\x1b[27;5;27~"), {k::CtrlEsc, k::CtrlEsc}},
    {"kitty_plain_escape_and_enter", at0("\x1b[27u\x1b[13u"), {k::Escape, k::Enter}},
    {"keypad_application_mode", at0("\x1bOM\x1bOp\x1bOy\x1bOk"), {k::Enter, '0', '9', '+'}},
    // Keys the program has no code for give nothing, never a neighbour.
    {"modified_arrow_dropped", at0("\x1b[1;5A" "x"), {'x'}},
    {"shift_enter_dropped", at0("\x1b[27;2;13~\x1b[13;2u" "x"), {'x'}},
    {"alt_pgup_dropped", at0("\x1b[5;3~" "x"), {'x'}},
    {"unknown_tilde_dropped", at0("\x1b[99~\x1b[202~" "x"), {'x'}},
    {"terminal_reply_dropped", at0("\x1b[?1;2c\x1b[>0;95;0c" "x"), {'x'}},
    {"escape_then_letter_two_keys", at0("\x1b" "a" "x"), {k::Escape, 'a', 'x'}},
    {"escape_then_enter_two_keys", at0("\x1b\r"), {k::Escape, k::Enter}},
    {"escape_then_accented_letter", at0("\x1b" "\xC3\xAB"), {k::Escape, 0x89}},
    {"sequence_cut_by_control_byte", at0("\x1b[1\r"), {k::Enter}},
    {"long_sequence_dropped_whole", at0("\x1b[" + std::string(100, '1') + ";5~x"), {'x'}},
};
INSTANTIATE_TEST_SUITE_P(Sequences, KeyDecoderTable, ::testing::ValuesIn(kSequences),
                         [](const auto& tc) { return std::string(tc.param.name); });

// These cases need a delay longer than 10 ms and no longer than 100 ms. Pieces 10 ms apart join
// into one key, while after a gap of 100 ms the unfinished start is given up and the rest is read
// as plain text.
const DecodeCase kTiming[] = {
    {"lone_escape_after_delay", {{0, "\x1b"}}, {k::Escape}},
    {"two_escapes", {{0, "\x1b\x1b"}}, {k::Escape, k::Escape}},
    {"escape_then_late_bracket_is_text", {{0, "\x1b"}, {100, "[A"}}, {k::Escape, '[', 'A'}},
    {"sequence_split_within_delay", {{0, "\x1b["}, {10, "5;"}, {20, "5~"}}, {k::CtrlPgUp}},
    {"partial_sequence_dropped_after_delay", {{0, "\x1b[5;"}, {100, "5~"}}, {'5', '~'}},
    {"utf8_split_within_delay", {{0, "\xC3"}, {5, "\xA9"}}, {0x82}},
    {"partial_utf8_dropped_after_delay", {{0, "\xC3"}, {100, "e"}}, {'e'}},
    {"escape_before_sequence", {{0, "\x1b\x1b[A"}}, {k::Escape, k::Up}},
    {"unfinished_sequence_then_new_one", {{0, "\x1b[5\x1b[6~"}}, {k::PgDn}},
};
INSTANTIATE_TEST_SUITE_P(Timing, KeyDecoderTable, ::testing::ValuesIn(kTiming),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(KeyDecoder, EscapeWaitsForItsDelay) {
  KeyDecoder decoder;
  std::vector<int> keys;
  // Starting at 1000 rather than 0 shows that deadline() is a moment on the caller's clock, not a
  // length of time.
  decoder.feed("\x1b", 1000, keys);
  ASSERT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.deadline(), 1000 + KeyDecoder::kEscapeDelayMs);
  // One millisecond early gives nothing; the call at the deadline itself gives the key, so the
  // limit is inclusive.
  decoder.timeout(1000 + KeyDecoder::kEscapeDelayMs - 1, keys);
  EXPECT_TRUE(keys.empty());
  decoder.timeout(decoder.deadline(), keys);
  EXPECT_EQ(keys, std::vector<int>{k::Escape});
  EXPECT_FALSE(decoder.pending());
}

// Random streams, biased toward the bytes that start and continue sequences: every call
// returns, the pending input stays bounded, every key is one the program knows, and after a
// quiet delay nothing is left half-read.
TEST(KeyDecoder, RandomStreamsDecodeToKnownKeysOnly) {
  // The zero byte is added as a separate string because a literal converted to std::string ends at
  // its first zero.
  const std::string alphabet = std::string("\x1b[O;~u0123456789ABCDPQRSZHF\r\n\t\x7f") +
                               "\xC3\xA9\xE2\x95\x90\x80\xFF\xF4\x8F" + std::string(1, '\0');
  // A fixed seed, used with plain remainders, gives the same streams on each run, so the stream
  // number in a failure message is enough to repeat it.
  std::mt19937 rng(20261222);
  const auto known = [](int code) {
    return key::isPrintable(code) || (code >= k::Escape && code <= k::CtrlPgDn) ||
           (code >= k::F1 && code <= k::F12) || key::isNotInCodePage(code);
  };
  for (int stream = 0; stream < 2000; ++stream) {
    KeyDecoder decoder;
    std::vector<int> keys;
    std::int64_t now = 0;
    const int bursts = 1 + static_cast<int>(rng() % 20);
    for (int b = 0; b < bursts; ++b) {
      std::string bytes;
      const int length = 1 + static_cast<int>(rng() % 12);
      for (int i = 0; i < length; ++i) {
        // About one byte in four can have any value; the others come from the alphabet, so that
        // real sequences form often enough.
        bytes.push_back(rng() % 4 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()]);
      }
      now += static_cast<std::int64_t>(rng() % 40);
      decoder.timeout(now, keys);
      decoder.feed(bytes, now, keys);
    }
    // Exactly one delay after the last burst must be enough, a tighter demand than the full second
    // in decode().
    decoder.timeout(now + KeyDecoder::kEscapeDelayMs, keys);
    ASSERT_FALSE(decoder.pending()) << "stream " << stream;
    for (const int code : keys) ASSERT_TRUE(known(code)) << "stream " << stream << " gave " << code;
  }
}

}  // namespace
}  // namespace talvorin
