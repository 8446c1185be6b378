#pragma once
// Key codes delivered by the screen runtime (KeyCode). A printable character is its CP437 code
// (32..255); the named keys have the codes below.

namespace talvorin::key {

inline constexpr int None = 0;
inline constexpr int Escape = 256;
inline constexpr int Enter = 257;
inline constexpr int Backspace = 258;
inline constexpr int Tab = 259;
inline constexpr int ShiftTab = 260;
inline constexpr int Home = 261;
inline constexpr int Up = 262;
inline constexpr int PgUp = 263;
inline constexpr int End = 264;
inline constexpr int Left = 265;
inline constexpr int Right = 266;
inline constexpr int Down = 269;
inline constexpr int PgDn = 270;
inline constexpr int Ins = 271;
inline constexpr int Del = 272;
inline constexpr int CtrlEsc = 279;
inline constexpr int CtrlEnter = 280;
inline constexpr int CtrlPgUp = 284;
inline constexpr int CtrlPgDn = 288;
// A paste begins and ends (the terminal's bracketed paste); the screen runtime takes these
// itself, so that KeyFromPaste() can tell a pasted key from one typed by hand.
inline constexpr int PasteBegin = 300;
inline constexpr int PasteEnd = 301;
inline constexpr int F1 = 2049;
inline constexpr int F2 = 2050;
inline constexpr int F3 = 2051;
inline constexpr int F4 = 2052;
inline constexpr int F5 = 2053;
inline constexpr int F6 = 2054;
inline constexpr int F7 = 2055;
inline constexpr int F8 = 2056;
inline constexpr int F9 = 2057;
inline constexpr int F10 = 2058;
inline constexpr int F12 = 2060;

inline constexpr bool isPrintable(int code) { return code >= 32 && code <= 255 && code != 127; }

// A character typed that code page 437 has no printable byte for arrives as NotInCodePage plus
// its Unicode code point, so that an entry can name what it refused; screens that do not look
// for it ignore it like any key they have no use for.
inline constexpr int NotInCodePage = 0x1000000;
inline constexpr bool isNotInCodePage(int code) { return code >= NotInCodePage; }
// What an entry hook (Window::onEntryKey) is told when a character was refused because the
// entry is full.
inline constexpr int FieldFull = NotInCodePage - 1;
inline constexpr char32_t codePointOf(int code) { return static_cast<char32_t>(code - NotInCodePage); }

}  // namespace talvorin::key
