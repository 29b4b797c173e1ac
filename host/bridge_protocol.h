#pragma once
// The messages between the host and its web-process extension, shared by
// both sides so the names and GVariant types cannot drift apart. Each side
// checks a message's type before it reads it. Plain constants only: the
// extension builds without the host's libraries.
namespace lumora::wire {

// Page to host, answered by one kReply: command name, arguments as JSON, and
// the key of the argument whose text travels beside the JSON in the
// message's first descriptor ("" for none).
inline constexpr char kInvoke[] = "invoke";
inline constexpr char kInvokeType[] = "(sss)";
inline constexpr char kInvokeRead[] = "(&s&s&s)";

// Host to page, the answer to one kInvoke: kind, text, and for raw bytes
// the range (offset, length) in the descriptor the message carries.
inline constexpr char kReply[] = "reply";
inline constexpr char kReplyType[] = "(sstt)";
inline constexpr char kReplyRead[] = "(&s&stt)";

// The reply kinds. kJson: the text is the JSON answer; kError: the text is
// the one error text; kErrorPair: the text is a JSON object {"text", "en"},
// the error's German text and its English form; kBytes and kText: the answer is the descriptor's range,
// raw or as (already checked) UTF-8 text.
inline constexpr char kJson[] = "json";
inline constexpr char kError[] = "error";
inline constexpr char kErrorPair[] = "error-pair";
inline constexpr char kBytes[] = "bytes";
inline constexpr char kText[] = "text";

// Host to page, unanswered: event name and JSON payload.
inline constexpr char kEvent[] = "event";
inline constexpr char kEventType[] = "(ss)";
inline constexpr char kEventRead[] = "(&s&s)";

}  // namespace lumora::wire
