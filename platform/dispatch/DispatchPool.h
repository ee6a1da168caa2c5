#pragma once
// The small pool of worker threads that serial queues share, for code that
// keeps serial work of its own on it as an Asio strand (a haptic engine's
// playback, with its timer bound to the strand), so an idle object costs no
// thread.
//
// Guarantees: handlers on one strand run one at a time, in the order posted,
// never inside `post` itself. Work on the pool never waits for another strand
// of it: with two workers, two such waits would starve the pool, so code that
// may be called on it asks `onDispatchPool()` before it waits.
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

using DispatchStrand = boost::asio::strand<boost::asio::thread_pool::executor_type>;

DispatchStrand makeDispatchStrand();
// True while the calling thread is one of the pool's workers.
bool onDispatchPool();
