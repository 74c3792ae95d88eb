// Early return for std::expected chains. VANTOREL_TRY(var, expr) evaluates `expr`; when it holds
// an error, the enclosing function returns that error (as std::unexpected), otherwise its value
// is moved into the new local `var`. VANTOREL_TRY_VOID(expr) does the same for a result that
// carries no value. The enclosing function's error type must be constructible from expr's.
// Not for coroutines: the return is a plain `return`.
#pragma once

#include <expected>
#include <utility>

#define VANTOREL_TRY_CONCAT_INNER(a, b) a##b
#define VANTOREL_TRY_CONCAT(a, b) VANTOREL_TRY_CONCAT_INNER(a, b)

#define VANTOREL_TRY(var, expr)                                                                  \
    auto VANTOREL_TRY_CONCAT(vantorel_try_, __LINE__) = (expr);                                  \
    if (!VANTOREL_TRY_CONCAT(vantorel_try_, __LINE__)) {                                         \
        return std::unexpected(std::move(VANTOREL_TRY_CONCAT(vantorel_try_, __LINE__)).error()); \
    }                                                                                            \
    auto var = std::move(*VANTOREL_TRY_CONCAT(vantorel_try_, __LINE__))

#define VANTOREL_TRY_VOID(expr)                                             \
    do {                                                                    \
        if (auto vantorel_try_result = (expr); !vantorel_try_result) {      \
            return std::unexpected(std::move(vantorel_try_result).error()); \
        }                                                                   \
    } while (false)
