// The one compiler fault the tree's coroutines are written around. GCC 12 destroys some
// temporaries of a `co_await` expression twice, so whatever they own is released one time too
// many: an aggregate with a destructor built in the expression (`co_await send(Request{...})`),
// a capturing lambda, the value a std::visit returns, and the captures of a coroutine lambda
// handed to co_spawn. It also mishandles a co_await inside an aggregate's initializer. So such a
// value is named before it is awaited (`auto request = Request{...}; co_await
// send(std::move(request));`), a result is awaited apart before it goes into an aggregate, and a
// spawned task is a coroutine function rather than a coroutine lambda. A comment naming this
// header marks code shaped by the fault and by nothing of its own. Where the rule can be checked,
// it is: `SafeCoAwaitOperand` below, which the GUI's client calls require of every argument.
// Threading: compile time only.
#pragma once

#include <type_traits>

namespace vantorel::common {

// What a co_await expression may hold as a temporary: an lvalue, or a value whose double
// destruction would destroy nothing.
template <class Arg>
concept SafeCoAwaitOperand = std::is_lvalue_reference_v<Arg> || !std::is_aggregate_v<std::remove_cvref_t<Arg>> ||
                             std::is_trivially_destructible_v<std::remove_cvref_t<Arg>>;

}  // namespace vantorel::common
