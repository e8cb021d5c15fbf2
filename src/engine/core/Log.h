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

    // Receives text, stack text and kind of every message, on the thread that logged it.
    static HookId AddMessageHook(MessageHook hook);
    static void RemoveMessageHook(HookId id);

    // Console output can be silenced (benchmarks, noisy tests); hooks still run.
    static void SetConsoleEnabled(bool enabled);
};

// Text of an exception object ("unknown exception" for non-standard ones).
std::string DescribeException(std::exception_ptr error);

// The runtime's hook for exceptions that escape on any thread.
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
