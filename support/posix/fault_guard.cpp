// The POSIX platform layer's fault guard: a processor fault inside a guarded
// call jumps back out of it, on an alternate stack so that a stack overflow is
// caught too.
#include <setjmp.h>
#include <signal.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "support/posix/posix_internal.h"

namespace posix_layer {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kFaultSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

// The innermost guarded call of each thread; the handler jumps back there.
thread_local sigjmp_buf* activeGuard = nullptr;

// The fault handlers belong to the process: the first guarded call of any
// thread installs them and the last one to end puts back what it found.
std::mutex guardHandlersMutex;
int guardedCallsRunning = 0;
struct sigaction actionsBeforeGuard[kFaultSignalCount];

// A fault outside any guarded call of its thread (another thread's call keeps
// the handlers installed) goes to the action found before the guard.
void PassOnFault(int signalNumber, siginfo_t* info, void* context) {
  int i = 0;
  while (kFaultSignals[i] != signalNumber) ++i;
  const struct sigaction& previous = actionsBeforeGuard[i];
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signalNumber, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signalNumber);
  } else {
    // The default action ends the process; an ignored fault does too when
    // the faulting instruction runs again.
    signal(signalNumber, previous.sa_handler);
    if (previous.sa_handler == SIG_DFL) raise(signalNumber);
  }
}

void OnFault(int signalNumber, siginfo_t* info, void* context) {
  if (activeGuard) siglongjmp(*activeGuard, 1);
  PassOnFault(signalNumber, info, context);
}

void InstallFaultHandlers() {
  std::lock_guard<std::mutex> lock(guardHandlersMutex);
  if (guardedCallsRunning++ > 0) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnFault;
  // On the alternate stack, so that a stack overflow can be handled too.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kFaultSignalCount; ++i) {
    sigaction(kFaultSignals[i], &action, &actionsBeforeGuard[i]);
  }
}

void RestoreFaultHandlers() {
  std::lock_guard<std::mutex> lock(guardHandlersMutex);
  if (--guardedCallsRunning > 0) return;
  for (int i = 0; i < kFaultSignalCount; ++i) {
    sigaction(kFaultSignals[i], &actionsBeforeGuard[i], nullptr);
  }
}

// The calling thread's alternate signal stack for one guarded call, where the
// handler runs when the stack itself has overflowed; the thread's previous
// alternate stack is put back afterwards. Inside a handler that already runs
// on an alternate stack that one stays.
class cAlternateStack {
 public:
  cAlternateStack() : memory_(new (std::nothrow) char[kSize]) {
    if (!memory_) return;
    stack_t stack;
    stack.ss_sp = memory_.get();
    stack.ss_size = kSize;
    stack.ss_flags = 0;
    installed_ = sigaltstack(&stack, &previous_) == 0;
  }
  cAlternateStack(const cAlternateStack&) = delete;
  cAlternateStack& operator=(const cAlternateStack&) = delete;
  ~cAlternateStack() {
    if (installed_) sigaltstack(&previous_, nullptr);
  }

 private:
  // Room for the handler and for the sanitizers' work in it.
  static constexpr std::size_t kSize = 256 * 1024;
  std::unique_ptr<char[]> memory_;
  stack_t previous_;
  bool installed_ = false;
};

// Installs the fault handlers and the alternate stack for one guarded call
// and puts back the previous ones and the outer guard when the call ends,
// normally, by a fault or by an exception passing through.
class cFaultGuard {
 public:
  cFaultGuard() : outer_(activeGuard) {
    InstallFaultHandlers();
    activeGuard = &jump;
  }
  cFaultGuard(const cFaultGuard&) = delete;
  cFaultGuard& operator=(const cFaultGuard&) = delete;
  ~cFaultGuard() {
    activeGuard = outer_;
    RestoreFaultHandlers();
  }

  sigjmp_buf jump;

 private:
  cAlternateStack stack_;
  sigjmp_buf* outer_;
};

}  // namespace

int32_t GuardedCall(void (*fn)(void*), void* arg) {
  cFaultGuard guard;
  // The signal mask is saved too, so that the fault signal, blocked while its
  // handler runs, is unblocked again after the jump.
  if (sigsetjmp(guard.jump, 1) != 0) return 1;
  fn(arg);
  return 0;
}

}  // namespace posix_layer
