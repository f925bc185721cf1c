#include "tracer/CCrashHandler.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <typeinfo>

#include "tracer/CLogFile.h"
#include "tracer/QvSafeText.h"

namespace {

constexpr char kInstallBanner[] = "******** installUncaughtExceptionHandler ********\r\n";
constexpr char kUninstallBanner[] = "******** uninstallUncaughtExceptionHandler ********\r\n";
constexpr char kExceptionBanner[] = "******** HandleException !!! ********\r\n";
constexpr char kThreeLineEnds[] = "\r\n\r\n\r\n";
constexpr int kMaxFrames = 128;

struct SignalName {
  int number;
  const char* name;
};
// The signals that end the process with a crash file, in the order they are installed.
constexpr SignalName kSignals[] = {
    {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}, {SIGSEGV, "SIGSEGV"}};

// Read at Install: the handler may not look at the locale or the user database.
struct CrashEnvironment {
  CLogFile* log = nullptr;
  char language[16] = {};
  char region[16] = {};
  char user[64] = {};
  long utcOffset = 0;
};
CrashEnvironment g_environment;

// The thread that runs the crash sequence; 0 until one does.
std::atomic<pid_t> g_crashingThread{0};

enum class Claim { kClaimed, kAgain, kOtherThread };

Claim ClaimCrash() {
  pid_t self = gettid();
  pid_t expected = 0;
  if (g_crashingThread.compare_exchange_strong(expected, self)) return Claim::kClaimed;
  return expected == self ? Claim::kAgain : Claim::kOtherThread;
}

void CopyCut(char* target, size_t capacity, const char* text, size_t length) {
  length = std::min(length, capacity - 1);
  std::memcpy(target, text, length);
  target[length] = '\0';
}

// "en_US.UTF-8" gives language "en" and region "US".
void ReadLocale(CrashEnvironment& environment) {
  const char* locale = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = std::getenv(name);
    if (locale && *locale) break;
  }
  if (!locale || !*locale) locale = "C";
  size_t language = std::strcspn(locale, "_.@");
  CopyCut(environment.language, sizeof environment.language, locale, language);
  if (locale[language] == '_') {
    const char* region = locale + language + 1;
    CopyCut(environment.region, sizeof environment.region, region, std::strcspn(region, ".@"));
  }
}

void ReadUser(CrashEnvironment& environment) {
  char buffer[4096];
  passwd entry;
  passwd* found = nullptr;
  const char* name = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) name = found->pw_name;
  if (!name) name = std::getenv("USER");
  if (name) CopyCut(environment.user, sizeof environment.user, name, std::strlen(name));
}

void InstallSignal(int number, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  for (const SignalName& s : kSignals) sigaddset(&action.sa_mask, s.number);
  if (handler) {
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  } else {
    action.sa_handler = SIG_DFL;
  }
  sigaction(number, &action, nullptr);
}

// From here on a fault ends the process by the signal's default action.
void RestoreDefaultActions() {
  for (const SignalName& s : kSignals) InstallSignal(s.number, nullptr);
}

// Lets a fault while the crash description is written come back to the
// handler (a signal handler runs with them blocked, and a blocked fault kills
// the process at once), so that the crash file is still finished.
void UnblockFaults() {
  sigset_t faults;
  sigemptyset(&faults);
  for (int number : {SIGBUS, SIGFPE, SIGILL, SIGSEGV}) sigaddset(&faults, number);
  pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
}

// The executable mappings of the process, so that the raw return addresses of
// the call stack can be symbolised later.
void WriteModules(QvSafeText& out) {
  out.Add("    Modules =     (\n");
  int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    char line[512];
    size_t used = 0;
    char chunk[1024];
    ssize_t n;
    while ((n = read(maps, chunk, sizeof chunk)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        if (chunk[i] != '\n') {
          if (used < sizeof line) line[used++] = chunk[i];
          continue;
        }
        // "start-end perms offset device inode path": keep the executable ones.
        auto* perms = static_cast<const char*>(std::memchr(line, ' ', used));
        if (perms && perms + 3 < line + used && perms[3] == 'x')
          out.Add("        \"").Add(line, used).Add("\",\n");
        used = 0;
      }
    }
    close(maps);
  }
  out.Add("    );\n");
}

struct CrashInfo {
  const char* titlePrefix;  // "Crash: " or "Exception: "
  int titleFrame;           // the frame the title names (the last one when there are fewer)
  int signal;
  const char* signalName;
  const char* exception;  // the exception's description; null for a signal
};

void WriteFrame(QvSafeText& out, void* frame) {
  out.AddHex(reinterpret_cast<uintptr_t>(frame), static_cast<int>(sizeof(void*) * 2));
}

// The crash description in the text form of a dictionary. Return addresses
// stay raw: symbolising is not async-signal-safe.
void WriteDictionary(QvSafeText& out, const CrashInfo& info, time_t now) {
  out.Add(kThreeLineEnds).Add("{\n    Callstack =     (\n");
  // Walking a corrupt stack may fault: what is written so far is kept.
  out.Flush();
  UnblockFaults();
  void* frames[kMaxFrames];
  int count = backtrace(frames, kMaxFrames);
  for (int i = 0; i < count; ++i) {
    out.Add("        \"").AddDecimal(i).Add("   ");
    WriteFrame(out, frames[i]);
    out.Add("\",\n");
  }
  out.Add("    );\n    Title = \"").Add(info.titlePrefix);
  if (count > 0) WriteFrame(out, frames[std::min(info.titleFrame, count - 1)]);
  out.Add("\";\n");
  if (info.exception) {
    out.Add("    Exception = \"").Add(info.exception).Add("\";\n");
  } else {
    out.Add("    Signal = ").AddDecimal(info.signal).Add(";\n");
    out.Add("    \"Signal Name\" = ").Add(info.signalName).Add(";\n");
  }
  out.Add("    \"Language Code\" = ").Add(g_environment.language).Add(";\n");
  out.Add("    \"Region Format\" = ").Add(g_environment.region).Add(";\n");
  out.Add("    \"Process Bits\" = ").AddDecimal(sizeof(void*) * 8).Add(";\n");
  out.Add("    \"Crashed Thread\" = ").AddDecimal(gettid()).Add(";\n");
  out.Add("    \"Process Id\" = ").AddDecimal(getpid()).Add(";\n");
  if (!info.exception) {
    out.Add("    \"Crash Time\" = \"").AddTimeText(now, g_environment.utcOffset).Add("\";\n");
    out.Add("    User = ").Add(g_environment.user).Add(";\n");
  }
  WriteModules(out);
  out.Add("}").Add(kThreeLineEnds);
  out.Flush();
}

time_t Now() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

// Once only: also called when the crash sequence itself faulted.
void FinishLog(time_t now) {
  static std::atomic<bool> finishing{false};
  if (finishing.exchange(true)) return;
  RestoreDefaultActions();
  g_environment.log->WriteCrashHeader();
  g_environment.log->RenameToCrashFile(now, g_environment.utcOffset);
}

void SignalHandler(int number, siginfo_t*, void*) {
  int savedErrno = errno;
  Claim claim = ClaimCrash();
  // The thread that crashed first ends the process.
  if (claim == Claim::kOtherThread)
    for (;;) pause();
  if (claim == Claim::kClaimed) {
    const char* name = "";
    for (const SignalName& s : kSignals)
      if (s.number == number) name = s.name;
    QvSafeText out(g_environment.log->BeginCrash());
    out.Add(kUninstallBanner);
    time_t now = Now();
    WriteDictionary(out, {"Crash: ", 6, number, name, nullptr}, now);
    FinishLog(now);
  } else {
    // Here a second time: writing the description faulted. The crash file
    // keeps what was written before the fault.
    FinishLog(Now());
  }
  // With the default action back, the signal raised again (or the fault
  // repeated on return) ends the process by this signal.
  InstallSignal(number, nullptr);
  raise(number);
  errno = savedErrno;
}

std::string DescribeCurrentException() {
  std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return "std::terminate without an exception";
  int status = 0;
  char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string description = status == 0 && demangled ? demangled : type->name();
  std::free(demangled);
  try {
    std::rethrow_exception(std::current_exception());
  } catch (const std::exception& e) {
    description += ": ";
    description += e.what();
  } catch (...) {
  }
  return description;
}

// The terminate handler: runs on the thread of the uncaught exception, outside
// any signal handler.
void HandleException() {
  Claim claim = ClaimCrash();
  if (claim == Claim::kOtherThread)
    for (;;) pause();
  if (claim == Claim::kClaimed) {
    std::string description = DescribeCurrentException();
    QvSafeText out(g_environment.log->BeginCrash());
    out.Add(kExceptionBanner).Add(kUninstallBanner);
    time_t now = Now();
    WriteDictionary(out, {"Exception: ", 8, 0, nullptr, description.c_str()}, now);
    FinishLog(now);
  } else {
    FinishLog(Now());
  }
  // The handlers are gone: the process ends by SIGABRT.
  std::abort();
}

// An alternate signal stack for one thread, released when the thread ends.
class AltStack {
 public:
  AltStack() {
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    size_ = std::max<size_t>(64 * 1024, SIGSTKSZ);
    void* memory =
        mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack = {};
    stack.ss_sp = memory;
    stack.ss_size = size_;
    if (sigaltstack(&stack, nullptr) == 0) {
      memory_ = memory;
    } else {
      munmap(memory, size_);
    }
  }
  ~AltStack() {
    if (!memory_) return;
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory_) {
      stack_t off = {};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
    munmap(memory_, size_);
  }
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;

 private:
  void* memory_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

void CCrashHandler::Install(CLogFile& log) {
  g_environment.log = &log;
  ReadLocale(g_environment);
  ReadUser(g_environment);
  time_t now = time(nullptr);
  tm local;
  if (localtime_r(&now, &local)) g_environment.utcOffset = local.tm_gmtoff;
  // The first back trace loads the unwinder, which may allocate: do it here.
  void* frame[1];
  backtrace(frame, 1);
  log.WriteText(kInstallBanner, sizeof kInstallBanner - 1);
  std::set_terminate(HandleException);
  for (const SignalName& s : kSignals) InstallSignal(s.number, SignalHandler);
  signal(SIGPIPE, SIG_IGN);
  EnsureAltStack();
}

void CCrashHandler::EnsureAltStack() {
  thread_local AltStack stack;
  (void)stack;
}
