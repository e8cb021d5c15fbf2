#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

// Kinds of log message, numbered as the engine's log numbers them.
enum class LogType : int { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

std::string_view ToString(LogType type);

// The engine's log: plain text to the console, plus hooks that receive every message.
class Log {
public:
    using MessageHook = std::function<void(const std::string& text, const std::string& stack, LogType type)>;
    using HookId = std::uint64_t;

    static void Info(std::string_view text);
    static void Warning(std::string_view text);
    static void Error(std::string_view text);
    static void Assert(std::string_view text);
    // Logs an exception object: its message as text, kind Exception.
    static void Exception(std::exception_ptr error);

    static void Write(LogType type, std::string_view text, std::string_view stack = {});
    // The calling thread's stack, one frame a line, as error messages carry it.
    static std::string StackTrace();

    // Receives text, stack text and kind of every message on the main thread, in the
    // order the messages were logged. A message logged on the main thread reaches the
    // hooks at once (after any still waiting); one logged on another thread waits for
    // the main thread: the frame loop hands it over at the start of its next frame, or
    // the next message logged on the main thread takes it along.
    static HookId AddMessageHook(MessageHook hook);
    static void RemoveMessageHook(HookId id);
    // Receives every message at once, on the thread that logged it (any thread).
    static HookId AddThreadedMessageHook(MessageHook hook);
    static void RemoveThreadedMessageHook(HookId id);

    // The thread whose messages reach the message hooks directly: the one that runs the
    // frame loops (set when a loop is made; at start-up, the thread that loaded the log).
    static void SetMainThread();
    static bool OnMainThread();
    // Hands messages logged on other threads to the message hooks. Main thread only;
    // the frame loop calls it once a frame.
    static void DeliverPending();

    // Console output can be silenced (benchmarks, noisy tests); hooks still run.
    static void SetConsoleEnabled(bool enabled);
};

// Text of an exception object ("unknown exception" for non-standard ones).
std::string DescribeException(std::exception_ptr error);

// The runtime's hook for exceptions that escape on any thread; handlers run on the
// thread that raised.
class UnhandledExceptions {
public:
    using Handler = std::function<void(std::exception_ptr error)>;
    using HandlerId = std::uint64_t;

    static HandlerId AddHandler(Handler handler);
    static void RemoveHandler(HandlerId id);

    // Hands an escaped exception to every handler, then logs it.
    static void Raise(std::exception_ptr error);

    // Runs body; an exception that escapes it goes to Raise. For host threads.
    static void Guard(const std::function<void()>& body);

    // Installs a terminate handler that raises the active exception before aborting.
    static void InstallTerminateHook();
};

}  // namespace engine
