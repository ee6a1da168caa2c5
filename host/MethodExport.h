#pragma once
// The export table: per method its declaration text and how to call it.
//
// The script-visible name is the declaration up to its first colon, trimmed.
// A method whose last two parameters are Resolve and
// Reject returns a promise to the script; others return nothing.
// Every call is asynchronous: it runs later, on the module's method queue,
// which is checked here once for every module (NativeModule::assertOnQueue),
// so a method may be marked REQUIRES(onQueue).
//
// A parameter of type std::optional<T> at the end of the script's arguments
// may be left out by the script (it arrives empty); when given, it must be
// what T takes. Such parameters come after every required one.
//
//   host::exportMethod<&HapticEngine::vibrate>(
//       "vibrate:(NSDictionary *)pattern resolve:(Resolve)resolve reject:(Reject)reject")
#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Callback.h"
#include "JSONDocument.h"
#include "NativeModule.h"
#include "Promise.h"
#include "Value.h"

namespace host {

// What the script must pass in each position; checked at the call site.
// Any and Document take every value; a Document is parsed for reading only.
enum class ArgumentKind { Any, Document, Number, Boolean, String, Function };

using Argument = std::variant<Value, Callback, JSONDocument>;

struct MethodExport {
    const char* declaration = "";
    bool returnsPromise = false;
    std::vector<ArgumentKind> argumentKinds; // the script's arguments, without resolve/reject
    std::size_t requiredArguments = 0;       // the leading ones the script must pass; the rest may be left out
    // Runs on the method queue. `promise` is set exactly when returnsPromise.
    std::function<void(NativeModule&, std::vector<Argument>&, std::optional<PromiseHandlers>&)> invoke;

    // The declaration text up to its first colon, trimmed.
    std::string scriptName() const;
};

namespace detail {

template<typename T> struct ArgTraits;
template<> struct ArgTraits<Value> {
    static constexpr ArgumentKind kind = ArgumentKind::Any;
    static Value take(Argument& a) { return std::move(std::get<Value>(a)); }
};
template<> struct ArgTraits<JSONDocument> {
    static constexpr ArgumentKind kind = ArgumentKind::Document;
    static JSONDocument take(Argument& a) { return std::move(std::get<JSONDocument>(a)); }
};
template<> struct ArgTraits<double> {
    static constexpr ArgumentKind kind = ArgumentKind::Number;
    static double take(Argument& a) { return std::get<Value>(a).to_number<double>(); }
};
template<> struct ArgTraits<bool> {
    static constexpr ArgumentKind kind = ArgumentKind::Boolean;
    static bool take(Argument& a) { return std::get<Value>(a).as_bool(); }
};
template<> struct ArgTraits<std::string> {
    static constexpr ArgumentKind kind = ArgumentKind::String;
    static std::string take(Argument& a) { return std::string(std::get<Value>(a).as_string()); }
};
template<> struct ArgTraits<Callback> {
    static constexpr ArgumentKind kind = ArgumentKind::Function;
    static Callback take(Argument& a) { return std::get<Callback>(a); }
};

template<typename T> struct ArgTraits<std::optional<T>> {
    static constexpr ArgumentKind kind = ArgTraits<T>::kind;
    static std::optional<T> take(Argument& a) { return ArgTraits<T>::take(a); }
};

template<typename T> struct IsOptional : std::false_type {};
template<typename T> struct IsOptional<std::optional<T>> : std::true_type {};

// An argument the script left out: an optional parameter, empty.
template<typename T>
T takeAt(std::vector<Argument>& args, std::size_t i)
{
    if constexpr (IsOptional<T>::value) {
        if (i >= args.size())
            return std::nullopt;
    }
    return ArgTraits<T>::take(args[i]);
}

template<typename... Ts> struct TypeList {};

template<typename L> struct EndsWithPromise : std::false_type {};
template<typename A, typename B> struct EndsWithPromise<TypeList<A, B>>
    : std::bool_constant<std::is_same_v<A, Resolve> && std::is_same_v<B, Reject>> {};
template<typename A, typename B, typename C, typename... Rest> struct EndsWithPromise<TypeList<A, B, C, Rest...>>
    : EndsWithPromise<TypeList<B, C, Rest...>> {};

template<auto Method> struct MethodTraits;
template<typename C, typename... Args, void (C::*Method)(Args...)> struct MethodTraits<Method> {
    using Class = C;
    using Params = TypeList<std::decay_t<Args>...>;
    static constexpr bool promise = EndsWithPromise<Params>::value;
    static constexpr std::size_t scriptArgs = sizeof...(Args) - (promise ? 2 : 0);
};

template<typename C, typename... Args, std::size_t... I>
std::vector<ArgumentKind> kindsOf(void (C::*)(Args...), std::index_sequence<I...>)
{
    using Tuple = std::tuple<std::decay_t<Args>...>;
    return {ArgTraits<std::tuple_element_t<I, Tuple>>::kind...};
}

// Which of the script's arguments are std::optional, in order.
template<typename C, typename... Args, std::size_t... I>
constexpr std::array<bool, sizeof...(I)> optionalsOf(void (C::*)(Args...), std::index_sequence<I...>)
{
    using Tuple = std::tuple<std::decay_t<Args>...>;
    return {IsOptional<std::tuple_element_t<I, Tuple>>::value...};
}

// The leading arguments up to the last required one.
template<std::size_t N>
constexpr std::size_t requiredCount(const std::array<bool, N>& optional)
{
    std::size_t required = 0;
    for (std::size_t i = 0; i < N; ++i)
        if (!optional[i])
            required = i + 1;
    return required;
}

template<std::size_t N>
constexpr bool optionalsLast(const std::array<bool, N>& optional)
{
    for (std::size_t i = 0; i < requiredCount(optional); ++i)
        if (optional[i])
            return false;
    return true;
}

template<typename C, typename... Args, std::size_t... I>
void call(void (C::*method)(Args...), C& self, std::vector<Argument>& args, std::optional<PromiseHandlers>& promise,
          std::index_sequence<I...>)
{
    using Tuple = std::tuple<std::decay_t<Args>...>;
    if constexpr (sizeof...(I) < sizeof...(Args))
        (self.*method)(takeAt<std::tuple_element_t<I, Tuple>>(args, I)..., promise->resolve, promise->reject);
    else
        (self.*method)(takeAt<std::tuple_element_t<I, Tuple>>(args, I)...);
}

} // namespace detail

template<auto Method>
MethodExport exportMethod(const char* declaration)
{
    using Traits = detail::MethodTraits<Method>;
    using Class = typename Traits::Class;
    constexpr std::size_t n = Traits::scriptArgs;
    MethodExport e;
    e.declaration = declaration;
    e.returnsPromise = Traits::promise;
    e.argumentKinds = detail::kindsOf(Method, std::make_index_sequence<n>{});
    constexpr auto optional = detail::optionalsOf(Method, std::make_index_sequence<n>{});
    static_assert(detail::optionalsLast(optional), "std::optional parameters come after every required one");
    e.requiredArguments = detail::requiredCount(optional);
    e.invoke = [](NativeModule& module, std::vector<Argument>& args, std::optional<PromiseHandlers>& promise) {
        module.assertOnQueue();
        detail::call(Method, static_cast<Class&>(module), args, promise, std::make_index_sequence<n>{});
    };
    return e;
}

} // namespace host
