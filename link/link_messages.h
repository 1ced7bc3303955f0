#pragma once

namespace melvaro {

// The notifications the link sends its owner. The desktop program turns each
// into a sent window message with the same number, so the numbers are those
// of window messages: the first number free for a program's own, plus an offset.
inline constexpr unsigned kLinkMessageBase = 0x0400;

inline constexpr unsigned WM_LINK_BREAK = kLinkMessageBase + 1;
inline constexpr unsigned WM_LINK_CTS = kLinkMessageBase + 2;
inline constexpr unsigned WM_LINK_ERROR = kLinkMessageBase + 4;
inline constexpr unsigned WM_LINK_RING = kLinkMessageBase + 5;
inline constexpr unsigned WM_LINK_CHAR = kLinkMessageBase + 7; // wParam: the byte, 0..255
inline constexpr unsigned WM_LINK_RXFLAG = kLinkMessageBase + 8;
// The port went away (hang-up, EIO, a peer that closed). Sent once, after the
// bytes that came before it and after the problem was reported to the sink,
// whatever the event mask:
// the owner learns that the link is dead without polling for it.
inline constexpr unsigned WM_LINK_LOST = kLinkMessageBase + 9;

// The port events a link monitors (the event mask given to Open). Linux
// cannot poll() for modem-line changes, so every event is noticed when bytes
// arrive: each arrival sends, in this order, CTS, RXFLAG, BREAK, ERROR and
// RING for the kinds in the mask, then, if kLinkEventRxChar is in it, the
// bytes of each read in one LinkOwner::OnLinkData (an owner that does not
// take chunks gets one WM_LINK_CHAR per byte). Without kLinkEventRxChar input
// is not watched.
inline constexpr unsigned kLinkEventRxChar = 0x0001;
inline constexpr unsigned kLinkEventRxFlag = 0x0002;
inline constexpr unsigned kLinkEventCts = 0x0004;
inline constexpr unsigned kLinkEventBreak = 0x0008;
inline constexpr unsigned kLinkEventError = 0x0010;
inline constexpr unsigned kLinkEventRing = 0x0020;

// What the program monitors: received characters and CTS changes.
inline constexpr unsigned kProgramEventMask = kLinkEventRxChar | kLinkEventCts;

} // namespace melvaro
