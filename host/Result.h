#pragma once
// The one shape of a fallible function that returns a value: the value, or a
// one-line reason a person can read.
//
//   host::Result<Config> read(path);          // return host::failure("no such file");
//   if (auto config = read(path)) use(*config); else log(config.error());
//
// tl::expected has the interface of the standard's std::expected, which
// this toolchain's library offers only to g++ (clang 14, used for the
// sanitizer builds, cannot compile it); the move is a rename.
#include <string>

#include <tl/expected.hpp>

namespace host {

template<typename T>
using Result = tl::expected<T, std::string>;

inline tl::unexpected<std::string> failure(std::string reason)
{
    return tl::unexpected<std::string>(std::move(reason));
}

} // namespace host
