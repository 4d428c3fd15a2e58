// Asio's non-template code, compiled once for the whole program: every other file is built
// with ASIO_SEPARATE_COMPILATION and sees only its declarations.
#include <asio/impl/src.hpp>
