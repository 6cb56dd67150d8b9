#include "Tools/SDKCrashHandler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <typeinfo>

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Tools/CrashRecord.h"
#include "Utils/Console.h"
#include "Utils/ImageUtils.h"
#include "Utils/JsonCoding.h"
#include "Utils/NumberText.h"
#include "platform/dispatch/DateFormat.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"

namespace vantelle {
namespace fs = std::filesystem;
namespace {

// What the handlers need, prepared before any crash; constant-initialised, so that a handler never
// meets a half-made value.
constinit std::atomic<int> gRecordFile{-1};       // the raw record's file, open for writing
constinit std::atomic<long> gRecordingThread{0};  // the thread recording a signal; 0 while none is
alignas(16) constinit char gAlternateStack[64 * 1024] = {};  // for crashes that ran out of stack

// The signals handled, in the order they are installed.
constexpr int kSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGPIPE, SIGTRAP};

fs::path rawRecordFile() {
  const fs::path& preferences = platform::Paths::shared().preferences();
  return preferences.empty() ? fs::path() : preferences / "SDK_CrashReport.pending";
}

long currentThread() { return ::syscall(SYS_gettid); }

void signalHandler(int number) {
  const long self = currentThread();
  long expected = 0;
  if (!gRecordingThread.compare_exchange_strong(expected, self)) {
    if (expected == self) ::_exit(number);  // a crash while recording the crash
    for (;;) ::pause();                     // another thread records and ends the process
  }
  if (const int fd = gRecordFile.load(); fd >= 0) crash_record::writeSignalRecord(fd, number);
  ::_exit(number);
}

std::string demangled(const char* name) {
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string result = status == 0 && readable ? readable : name;
  std::free(readable);
  return result;
}

[[noreturn]] void exceptionHandler() {
  std::string name = "std::terminate";
  std::optional<std::string> reason;
  if (const auto exception = std::current_exception()) {
    try {
      std::rethrow_exception(exception);
    } catch (const std::exception& e) {
      name = demangled(typeid(e).name());
      reason = e.what();
    } catch (...) {
      const std::type_info* type = abi::__cxa_current_exception_type();
      name = type ? demangled(type->name()) : "unknown exception";
    }
  }
  if (const int fd = gRecordFile.load(); fd >= 0) crash_record::writeExceptionRecord(fd, name, reason);
  std::abort();  // as the platform does after an uncaught exception; the abort is recorded too
}

void install() {
  crash_record::prepare();
  const fs::path file = rawRecordFile();
  std::error_code ignored;
  if (!file.empty()) fs::create_directories(file.parent_path(), ignored);
  gRecordFile.store(file.empty() ? -1 : ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));

  // The platform's threads have their own (platform::SignalStack); the installing thread may not.
  stack_t alternate{};
  if (::sigaltstack(nullptr, &alternate) == 0 && (alternate.ss_flags & SS_DISABLE)) {
    alternate = {};
    alternate.ss_sp = gAlternateStack;
    alternate.ss_size = sizeof gAlternateStack;
    ::sigaltstack(&alternate, nullptr);
  }

  std::set_terminate(exceptionHandler);
  struct sigaction action {};
  action.sa_handler = signalHandler;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int number : kSignals) {
    struct sigaction current {};
    // A process that ignores SIGPIPE handles broken pipes as errors; they are not crashes.
    if (number == SIGPIPE && ::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(number, &action, nullptr);
  }
}

// `path` made absolute with "." and ".." resolved, or none.
std::optional<fs::path> normalised(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  fs::path result = absolute.lexically_normal();
  if (result.has_filename()) return result;
  return result.parent_path();  // a trailing "/"
}

// True when `path` lies strictly inside the image folder, reached through real folders only.
bool isInsideImageFolder(const fs::path& path) {
  std::error_code ec;
  const auto folderPath = ImageUtils::withDirectory("x");
  if (!folderPath) return false;
  const fs::path folder = fs::canonical(fs::path(*folderPath).parent_path(), ec);
  if (ec) return false;
  const fs::path parent = fs::canonical(path.parent_path(), ec);  // follows links on the way, to see where they lead
  if (ec) return false;
  const auto [folderEnd, parentAt] = std::mismatch(folder.begin(), folder.end(), parent.begin(), parent.end());
  if (folderEnd != folder.end()) return false;
  // Every folder between the image folder and the item must be a real folder, not a link.
  for (fs::path step = path.parent_path(); fs::canonical(step, ec) != folder; step = step.parent_path()) {
    if (ec || step == step.root_path() || fs::is_symlink(fs::symlink_status(step, ec))) return false;
  }
  return !ec && path.filename() != "." && path.filename() != "..";
}

}  // namespace

std::string_view getSignalName(int number) {
  switch (number) {
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGBUS: return "SIGBUS";
    case SIGSEGV: return "SIGSEGV";
    case SIGPIPE: return "SIGPIPE";
    default: return "UNKNOWN";
  }
}

std::string_view getSignalDescription(int number) {
  switch (number) {
    case SIGILL: return "非法指令";
    case SIGTRAP: return "调试陷阱";
    case SIGABRT: return "异常终止(abort调用/断言失败/异常未捕获)";
    case SIGFPE: return "浮点异常(除零等)";
    case SIGBUS: return "总线错误(内存对齐问题)";
    case SIGSEGV: return "段错误(访问无效内存)";
    case SIGPIPE: return "管道破裂";
    default: return "未知信号";
  }
}

bool saveGlobalCrashReport(const CrashReportInfo& report, platform::UserDefaults& defaults) {
  const EncodedJson encoded = writeJson(toJson(report));
  if (!encoded.text) {
    printLine("Failed to save crash information: " + encoded.error);
    return false;
  }
  defaults.setBytes(SDKCrashHandler::kCrashReportKey, platform::UserDefaults::Bytes(encoded.text->begin(), encoded.text->end()));
  defaults.synchronize();
  printLine("Crash information has been saved");
  return true;
}

void SDKCrashHandler::installHandlers(platform::UserDefaults& defaults) {
  collectPendingReport(defaults);
  static std::once_flag once;
  std::call_once(once, install);
}

void SDKCrashHandler::collectPendingReport(platform::UserDefaults& defaults) {
  const fs::path file = rawRecordFile();
  std::string text;
  if (file.empty() || platform::readFile(file, text) || text.empty()) return;
  if (const auto raw = crash_record::parse(text)) {
    CrashReportInfo report;
    if (raw->signal) {
      report.name = std::string(getSignalName(*raw->signal));
      report.reason = std::string(getSignalDescription(*raw->signal));
      report.signal = *raw->signal;
      report.stackTrace = raw->stackTrace;
    } else {
      report.name = raw->name;
      report.reason = raw->reason;
    }
    const auto time = platform::WallTime{} + std::chrono::seconds{raw->time};
    report.timestamp = platform::formatDate(time, platform::TimeZone::system(), "yyyy-MM-dd HH:mm:ss");
    report.zoomRatio = raw->zoomRatio;
    report.activeResolution = integerText(raw->width) + "x" + integerText(raw->height);
    saveGlobalCrashReport(report, defaults);  // one that cannot be encoded never will be: dropped
  } else {
    printLine("Failed to parse crash information: the pending record is not one");
  }
  // Emptied in place rather than replaced or removed: handlers installed already (here or in
  // another process sharing these preferences) write into the file they hold open.
  std::error_code ignored;
  fs::resize_file(file, 0, ignored);
}

std::optional<CrashReportInfo> SDKCrashHandler::getCrashData(platform::UserDefaults& defaults) {
  const auto bytes = defaults.getBytes(kCrashReportKey);
  if (!bytes) return std::nullopt;
  auto decoded = decodeCrashReportInfo(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (decoded.value) return std::move(decoded.value);
  printLine("Failed to parse crash information: " + decoded.error);
  defaults.remove(kCrashReportKey);
  defaults.synchronize();
  return std::nullopt;
}

void SDKCrashHandler::checkAndCleanupLastCrashPath(platform::UserDefaults& defaults) {
  const auto stored = defaults.getString(kLastRecordingPathKey);
  if (!stored) return;
  std::error_code ec;
  const auto path = normalised(*stored);
  if (path && fs::symlink_status(*path, ec).type() == fs::file_type::not_found) return;
  printLine("Delete the path from the last crash: " + *stored);
  platform::mainExecutor()->post([&defaults, stored = *stored, path] {
    std::error_code ec;
    if (!path || !isInsideImageFolder(*path)) {
      printLine("Refusing to delete a path outside the image folder: " + stored);
    } else if (fs::is_directory(fs::symlink_status(*path, ec))) {
      if (fs::remove_all(*path, ec) != static_cast<std::uintmax_t>(-1) && !ec) fs::create_directories(*path, ec);
    } else {
      fs::remove(*path, ec);
    }
    // A flow capture that started meanwhile has stored its own folder: that one stays.
    if (defaults.getString(kLastRecordingPathKey) == stored) {
      defaults.remove(kLastRecordingPathKey);
      defaults.synchronize();
    }
  });
}

}  // namespace vantelle
