// Message forms, the exit hook and checked growth of containers.
// Every error ends the process with status 1; warnings let the run go on.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

namespace lumo {

// Called by exit_process instead of ending the process when set; a test or
// fuzz harness installs one that throws, so that it survives the run's errors.
inline void (*exit_hook)(int status) = nullptr;

// Set for its lifetime by each worker thread of a search, which runs passes
// ahead of their turn: an error there prints nothing and throws
// DeferredExit, and the thread that commits the passes runs that pass again
// in its turn, so that the run ends with the messages of a one-thread run.
inline thread_local bool errors_deferred = false;
struct DeferredExit {
  int status;
  // The allocation that failed, when that was the error, so that the
  // committing thread prints its message as a one-thread run would (fixed
  // arrays: raising it must not allocate).
  char allocation_var[64] = {};
  char allocation_func[64] = {};
};

// Defers the errors of the calling thread for its lifetime: a thread that
// does a piece of work ahead of its turn, which is done again in its turn if
// it fails.
struct DeferredErrors {
  bool before = errors_deferred;
  DeferredErrors() { errors_deferred = true; }
  ~DeferredErrors() { errors_deferred = before; }
  DeferredErrors(const DeferredErrors&) = delete;
  DeferredErrors& operator=(const DeferredErrors&) = delete;
};

// Ends the process with `status`, or hands it to the exit hook. Output
// streams are flushed either way so that nothing written is lost.
[[noreturn]] inline void exit_process(int status) {
  if (errors_deferred) throw DeferredExit{status};
  if (exit_hook) {
    std::fflush(nullptr);
    exit_hook(status);
  }
  std::exit(status);
}

// "* Allocation Error :\"var\", function \"func\"\n".
// `func` carries its own parentheses, e.g. "load_store()".
inline void print_allocation_message(const char* var, const char* func) {
  if (errors_deferred) return;
  std::fflush(stdout);
  std::fprintf(stderr, "* Allocation Error :\"%s\", function \"%s\"\n", var, func);
}

// The allocation message and exit 1.
[[noreturn]] inline void allocation_error(const char* var, const char* func) {
  if (errors_deferred) {
    DeferredExit e{1};
    std::snprintf(e.allocation_var, sizeof e.allocation_var, "%s", var);
    std::snprintf(e.allocation_func, sizeof e.allocation_func, "%s", func);
    throw e;
  }
  print_allocation_message(var, func);
  exit_process(1);
}

// Ends the run on this thread as the error deferred on another would have.
[[noreturn]] inline void raise_deferred(const DeferredExit& e) {
  if (e.allocation_var[0]) allocation_error(e.allocation_var, e.allocation_func);
  exit_process(e.status);
}

// "* Warning : \"text\" \n"; the run goes on.
inline void warning(const char* text) {
  std::fprintf(stderr, "* Warning : \"%s\" \n", text);
  std::fflush(stderr);
}

// Where the messages of one strand pass go (progress dots, stage lines,
// warnings). Live: straight to standard error as they come. Kept: into
// `text`, which the driver writes when it commits the pass, so that passes
// run on several threads print in the order of a one-thread run.
struct MessageBuffer {
  bool live = true;
  std::string text;
};

// What a buffer kept, written on standard error when its pass is committed,
// less the first `dots_shown` characters when they are dots already shown.
inline void write_kept_messages(const MessageBuffer& m, int64_t dots_shown = 0) {
  std::size_t from = 0;
  while (from < m.text.size() && static_cast<int64_t>(from) < dots_shown && m.text[from] == '.') ++from;
  if (from == m.text.size()) return;
  std::fwrite(m.text.data() + from, 1, m.text.size() - from, stderr);
  std::fflush(stderr);
}

// `text` on the pass's messages; none means standard error.
inline void write_message(MessageBuffer* out, const char* text) {
  if (out && !out->live) {
    out->text += text;
    return;
  }
  std::fputs(text, stderr);
  std::fflush(stderr);
}

// The warning form on the pass's messages.
inline void warning(MessageBuffer* out, const char* text) {
  if (out && !out->live) {
    out->text += "* Warning : \"";
    out->text += text;
    out->text += "\" \n";
    return;
  }
  warning(text);
}

// "* Error : \"text\" \n" and exit 1.
[[noreturn]] inline void fatal_error(const char* text) {
  if (!errors_deferred) {
    std::fflush(stdout);
    std::fprintf(stderr, "* Error : \"%s\" \n", text);
  }
  exit_process(1);
}

// The allocation message, then the error line `explanation` (what was
// needed and what to change), and exit 1.
[[noreturn]] inline void allocation_error(const char* var, const char* func, const char* explanation) {
  print_allocation_message(var, func);
  fatal_error(explanation);
}

// Runs a growth of a container, turning an allocation failure into the
// allocation message.
template <class Grow>
inline void checked_growth(Grow grow, const char* var, const char* func) {
  try {
    grow();
  } catch (const std::bad_alloc&) {
    allocation_error(var, func);
  } catch (const std::length_error&) {
    allocation_error(var, func);
  }
}

template <class Container>
inline void checked_resize(Container& c, std::size_t n, const char* var, const char* func) {
  checked_growth([&] { c.resize(n); }, var, func);
}

// The same, new elements copies of `v`.
template <class Container, class Value>
inline void checked_resize(Container& c, std::size_t n, const Value& v, const char* var, const char* func) {
  checked_growth([&] { c.resize(n, v); }, var, func);
}

template <class Container, class Value>
inline void checked_assign(Container& c, std::size_t n, const Value& v, const char* var,
                           const char* func) {
  checked_growth([&] { c.assign(n, v); }, var, func);
}

}  // namespace lumo
