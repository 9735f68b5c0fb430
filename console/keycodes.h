// Key codes as the keyboard delivers them, named once for every reader, and
// the states of the escape decoder that produces them.
//
// An ordinary key arrives as its byte; an extended key as a 0 byte followed
// by its PC scan code (ReadKey), or as one key of kind Extended (NextKey).
#pragma once

#include <cstdint>

// ---- Bytes of ordinary keys ---------------------------------------------------
inline constexpr std::uint8_t kCtrlD = 4;
inline constexpr std::uint8_t kCtrlF = 6;
inline constexpr std::uint8_t kCtrlG = 7;
inline constexpr std::uint8_t kBackspace = 8;  // also for the terminal's byte 127
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kLineFeed = 10;  // Ctrl-J
inline constexpr std::uint8_t kEnter = 13;
inline constexpr std::uint8_t kCtrlU = 21;
inline constexpr std::uint8_t kCtrlY = 25;
inline constexpr std::uint8_t kCtrlZ = 26;
inline constexpr std::uint8_t kEsc = 27;
inline constexpr std::uint8_t kSpace = 32;
inline constexpr std::uint8_t kDel = 127;  // what terminals send for Backspace

// ---- PC scan codes of extended keys ---------------------------------------------
inline constexpr std::uint8_t kF1 = 59;
inline constexpr std::uint8_t kF2 = 60;
inline constexpr std::uint8_t kF3 = 61;
inline constexpr std::uint8_t kF4 = 62;
inline constexpr std::uint8_t kF5 = 63;
inline constexpr std::uint8_t kF6 = 64;
inline constexpr std::uint8_t kF7 = 65;
inline constexpr std::uint8_t kF8 = 66;
inline constexpr std::uint8_t kF9 = 67;
inline constexpr std::uint8_t kF10 = 68;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPgUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPgDn = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;
// The terminal's function keys ESC [ 25 ~ to ESC [ 34 ~, by that number.
inline constexpr std::uint8_t kFuncKey25 = 86;
inline constexpr std::uint8_t kFuncKey26 = 87;
inline constexpr std::uint8_t kFuncKey28 = 88;
inline constexpr std::uint8_t kFuncKey29 = 89;
inline constexpr std::uint8_t kFuncKey31 = 90;
inline constexpr std::uint8_t kFuncKey32 = 91;
inline constexpr std::uint8_t kFuncKey33 = 92;
inline constexpr std::uint8_t kFuncKey34 = 93;
// The PC codes of Ctrl-Left and Ctrl-Right; the decoder produces neither.
inline constexpr std::uint8_t kCtrlLeft = 115;
inline constexpr std::uint8_t kCtrlRight = 116;
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;

// ---- States of the escape decoder, by the bytes read so far ---------------------
inline constexpr std::uint8_t kEscDone = 0;        // the sequence has ended
inline constexpr std::uint8_t kEscAfterEsc = 1;    // ESC
inline constexpr std::uint8_t kEscCsi = 2;         // ESC [
inline constexpr std::uint8_t kEscCsiCsi = 3;      // ESC [ [
inline constexpr std::uint8_t kEscCsi1 = 4;        // ESC [ 1
inline constexpr std::uint8_t kEscCsi2 = 5;        // ESC [ 2
inline constexpr std::uint8_t kEscCsi3 = 6;        // ESC [ 3
inline constexpr std::uint8_t kEscSs3 = 7;         // ESC O
inline constexpr std::uint8_t kEscCsi15 = 8;       // ESC [ 1 5
inline constexpr std::uint8_t kEscAfterEscEsc = 9; // ESC ESC: Alt with a key that sends a sequence
inline constexpr std::uint8_t kEscCsi4 = 10;       // ESC [ 4
inline constexpr std::uint8_t kEscCsi20 = 11;      // ESC [ 2 0
inline constexpr std::uint8_t kEscSwallow = 255;   // one byte to swallow, normally "~"
