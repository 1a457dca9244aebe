// Windows: the command and every process it starts are in a job object
// that kills them when kelva-run's handle to it closes (kelva-run ending,
// however it ends), and from which no process may break away. The CPU time
// of the tree is the job's accounting, or where that is less, the sum of
// the times of its processes, each kept open from the first look at it so
// that its times stay readable after it ends. A request to end is a
// Ctrl-Break to the command's process group, which needs a console that
// kelva-run shares with it; without one the job is terminated.
//
// What wine (8.0) does not implement, and what is done there instead: the
// job's accounting of times (it reports 0 ms of user and kernel time), the
// times of another process (GetProcessTimes gives 0 ms of user time and a
// kernel time that is not the process's), and GenerateConsoleCtrlEvent to a
// process group (it fails). Under wine the
// time of each process is that of its threads (GetThreadTimes does work),
// each the most seen of it: a thread's time since the last look is lost
// when it ends (wine then reports 0 for it), as is all the time of a
// process or thread that lives between two looks.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <io.h>
#include <windows.h>
// (These need windows.h first.)
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "platform/commandline.h"
#include "program/status.h"
#include "run/tree.h"

namespace kelva {

namespace {

constexpr int64_t TICKS_PER_US = 10;  // FILETIME counts 100 ns
constexpr ULONG_PTR WAKE = 1;         // the completion key of a wake-up

HANDLE job = nullptr;
HANDLE port = nullptr;
bool wine = false;
bool console = false;  // kelva-run has a console, which the command shares

struct thread {
  HANDLE h;
  int64_t user, kernel;  // the most seen, in 100 ns
};

struct process {
  HANDLE h;
  int64_t user = 0, kernel = 0;  // the most GetProcessTimes gave
  int64_t peak = -1;             // the largest working set
  std::map<DWORD, thread> threads;
};

std::map<DWORD, process> processes;
HANDLE command = nullptr;
DWORD commandid = 0;
mainexit ending;
bool asked = false;  // the Ctrl-Break went out
volatile LONG pending = 0;
std::vector<DWORD> joined;  // processes the job said are new

int64_t ticks(const FILETIME& t) {
  return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

void track(DWORD pid, HANDLE given = nullptr) {
  if (pid == 0 || processes.count(pid) != 0) {
    return;
  }
  HANDLE h = given;
  if (h == nullptr) {
    h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, pid);
  }
  if (h == nullptr) {
    h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
  }
  if (h != nullptr) {
    processes[pid].h = h;
  }
}

// The job's messages: processes new to it.
void takemessages(DWORD ms) {
  DWORD n = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED data = nullptr;
  while (GetQueuedCompletionStatus(port, &n, &key, &data, ms) != 0) {
    if (key != WAKE && n == JOB_OBJECT_MSG_NEW_PROCESS) {
      joined.push_back(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(data)));
    }
    ms = 0;  // only the first waits
  }
}

// Under wine: the threads of the processes of the job.
void readthreads() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return;
  }
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more != 0;
       more = Thread32Next(snapshot, &entry)) {
    const auto p = processes.find(entry.th32OwnerProcessID);
    if (p == processes.end() || p->second.threads.count(entry.th32ThreadID) != 0) {
      continue;
    }
    HANDLE h = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    if (h != nullptr) {
      p->second.threads[entry.th32ThreadID] = {h, 0, 0};
    }
  }
  CloseHandle(snapshot);
  for (auto& [pid, p] : processes) {
    for (auto& [tid, t] : p.threads) {
      FILETIME created{};
      FILETIME exited{};
      FILETIME kernel{};
      FILETIME user{};
      if (GetThreadTimes(t.h, &created, &exited, &kernel, &user) != 0) {
        t.user = std::max(t.user, ticks(user));
        t.kernel = std::max(t.kernel, ticks(kernel));
      }
    }
  }
}

BOOL WINAPI onconsole(DWORD event) {
  // Ctrl-C and Ctrl-Break interrupt; closing the console, logging off and
  // shutting down ask to terminate, and the system ends kelva-run when this
  // returns: it returns only when kelva-run has ended the tree and exits.
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  InterlockedExchange(&pending, interrupt ? SIGINT : SIGTERM);
  PostQueuedCompletionStatus(port, 0, WAKE, nullptr);
  if (!interrupt) {
    Sleep(INFINITE);
  }
  return TRUE;
}

std::string errortext(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
      return "Exec format error";
    default:
      return "error " + std::to_string(error);
  }
}

}  // namespace

failure preparetree() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  wine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  console = GetConsoleWindow() != nullptr || GetConsoleCP() != 0;
  job = CreateJobObjectW(nullptr, nullptr);
  port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (job == nullptr || port == nullptr) {
    return failure::because("cannot make a job object: error " + std::to_string(GetLastError()));
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT messages{};
  messages.CompletionKey = job;
  messages.CompletionPort = port;
  if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ==
          0 ||
      SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &messages,
                              sizeof messages) == 0) {
    return failure::because("cannot set up a job object: error " + std::to_string(GetLastError()));
  }
  return {};
}

void catchsignals() { SetConsoleCtrlHandler(onconsole, TRUE); }

failure starttree(const std::vector<std::string>& argv, int& status) {
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE* into[3] = {&start.hStdInput, &start.hStdOutput, &start.hStdError};
  for (int k = 0; k < 3; k++) {
    *into[k] = GetStdHandle(which[k]);
    SetHandleInformation(*into[k], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  std::string line = commandline(argv);
  PROCESS_INFORMATION child{};
  // Suspended until it is in the job: it starts nothing outside it. It
  // shares kelva-run's console, or has none as kelva-run has none (rather
  // than one of its own, a window and its console host in the job).
  const DWORD flags =
      CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | (console ? 0 : DETACHED_PROCESS);
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &start,
                     &child) == 0) {
    const DWORD error = GetLastError();
    const std::string why = errortext(error);
    status = why == "No such file or directory" ? STATUS_NOT_FOUND : STATUS_CANNOT_RUN;
    return failure::because("cannot run " + argv[0] + ": " + why);
  }
  if (AssignProcessToJobObject(job, child.hProcess) == 0) {
    const DWORD error = GetLastError();
    TerminateProcess(child.hProcess, STATUS_RUNNER_FAILED);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    status = STATUS_RUNNER_FAILED;
    return failure::because("cannot put the command in a job object: error " +
                            std::to_string(error));
  }
  command = child.hProcess;
  commandid = child.dwProcessId;
  HANDLE own = nullptr;
  DuplicateHandle(GetCurrentProcess(), child.hProcess, GetCurrentProcess(), &own, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  track(commandid, own);
  ResumeThread(child.hThread);
  CloseHandle(child.hThread);
  return {};
}

treeusage sampletree() {
  treeusage u;
  takemessages(0);
  for (const DWORD pid : joined) {
    track(pid);
  }
  joined.clear();
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[1023];
  } ids{};
  if (QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr) != 0) {
    for (DWORD k = 0; k < ids.list.NumberOfProcessIdsInList; k++) {
      track(static_cast<DWORD>(ids.list.ProcessIdList[k]));
    }
  }
  if (wine) {
    readthreads();
  }
  int64_t user = 0;
  int64_t kernel = 0;
  int alive = 0;
  for (auto& [pid, p] : processes) {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kerneltime{};
    FILETIME usertime{};
    if (!wine && GetProcessTimes(p.h, &created, &exited, &kerneltime, &usertime) != 0) {
      p.user = std::max(p.user, ticks(usertime));
      p.kernel = std::max(p.kernel, ticks(kerneltime));
    }
    int64_t threaduser = 0;
    int64_t threadkernel = 0;
    for (const auto& [tid, t] : p.threads) {
      threaduser += t.user;
      threadkernel += t.kernel;
    }
    user += std::max(p.user, threaduser);
    kernel += std::max(p.kernel, threadkernel);
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (K32GetProcessMemoryInfo(p.h, &memory, sizeof memory) != 0) {
      p.peak = std::max(p.peak, static_cast<int64_t>(memory.PeakWorkingSetSize));
    }
    u.maxrssbytes = std::max(u.maxrssbytes, p.peak);
    alive += WaitForSingleObject(p.h, 0) == WAIT_TIMEOUT ? 1 : 0;
  }
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                sizeof accounting, nullptr) != 0) {
    user = std::max(user, static_cast<int64_t>(accounting.TotalUserTime.QuadPart));
    kernel = std::max(kernel, static_cast<int64_t>(accounting.TotalKernelTime.QuadPart));
    u.processes = static_cast<int>(accounting.TotalProcesses);
    alive = std::max(alive, static_cast<int>(accounting.ActiveProcesses));
  }
  u.user_us = user / TICKS_PER_US;
  u.system_us = kernel / TICKS_PER_US;
  u.processes = std::max(u.processes, static_cast<int>(processes.size()));
  u.alive = alive;
  if (!ending.ended && command != nullptr && WaitForSingleObject(command, 0) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(command, &code);
    ending.ended = true;
    ending.code = static_cast<int>(code);
  }
  return u;
}

mainexit mainprocess() { return ending; }

bool termtree() {
  // Everything that shares the console's process group gets it at once.
  if (!asked) {
    asked = console && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, commandid) != 0;
    return asked;
  }
  return true;
}

bool passtree(int /*sig*/) { return termtree(); }

void killtree() { TerminateJobObject(job, STATUS_KILLED); }

void waittree(int64_t us) {
  if (pending == 0) {
    takemessages(static_cast<DWORD>((us + 999) / 1000));
  }
}

bool signaltree(int /*sig*/) { return false; }

int takesignal() { return static_cast<int>(InterlockedExchange(&pending, 0)); }

// Windows has no signals to pass on, and no way to stop kelva-run but a
// debugger's.
int takepass() { return 0; }
int64_t stoppedus() { return 0; }

// A console event that comes later still ends kelva-run with its status
// (the console handler's), the record written.
void holdsignals() {}
void endbysignal(int /*sig*/) {}

void endtree() {}

void keepfromtree(FILE* f) {
  SetHandleInformation(reinterpret_cast<HANDLE>(  // NOLINT(performance-no-int-to-ptr)
                           _get_osfhandle(_fileno(f))),
                       HANDLE_FLAG_INHERIT, 0);
}

const char* treemethod() {
  return wine ? "windows: a job object; under wine the times of its processes' threads"
              : "windows: a job object";
}

int64_t monotonicus() {
  static LARGE_INTEGER frequency{};
  if (frequency.QuadPart == 0) {
    QueryPerformanceFrequency(&frequency);
  }
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<int64_t>(static_cast<double>(now.QuadPart) * 1e6 /
                              static_cast<double>(frequency.QuadPart));
}

}  // namespace kelva
