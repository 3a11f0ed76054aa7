// The one form of a module's table of calls into the code above it (a hook
// table): the module keeps its table private and offers
//
//     Table SetXHooks(const Table& hooks); // puts the whole table in, returns the previous one
//     const Table& XHooksInUse();          // the table in use
//
// The code above installs its entries at start-up or match start; a test puts
// its own table in for one scope with KScopedHooks, which puts the previous
// table back however the scope ends.
#pragma once
#include <utility>

// Replaces `slot` with `hooks` and gives back what it held (the body of a
// SetXHooks setter).
template <typename Table>
Table KReplaceHooks(Table& slot, const Table& hooks) {
    Table previous = slot;
    slot = hooks;
    return previous;
}

// Installs a table through its setter for the lifetime of the object.
template <typename Table>
class KScopedHooks {
  public:
    using Setter = Table (*)(const Table&);
    KScopedHooks(Setter set, const Table& hooks) : set_(set), previous_(set(hooks)) {}
    ~KScopedHooks() { set_(previous_); }
    KScopedHooks(const KScopedHooks&) = delete;
    KScopedHooks& operator=(const KScopedHooks&) = delete;

  private:
    Setter set_;
    Table previous_;
};

// Runs entry `op` of `table` when it is set; nothing otherwise.
template <typename Table, typename Op, typename... Args>
void KCallHook(const Table& table, Op Table::*op, Args&&... args) {
    if (const Op hook = table.*op)
        hook(std::forward<Args>(args)...);
}
