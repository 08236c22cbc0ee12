#pragma once
// One waiting asynchronous operation: the caller's completion handler, kept
// type-erased (handlers such as use_awaitable's are move-only) until the
// endpoint completes it. Completion always goes through the handler's own
// executor, never inline, so nothing re-enters the endpoint.
#include <utility>

#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>

namespace encuentro::directa {

template <class... Args>
class Pendiente {
 public:
  Pendiente() = default;

  template <class Handler>
  Pendiente(Handler&& h, const boost::asio::any_io_executor& defecto)
      : p_(std::make_unique<Impl<std::decay_t<Handler>>>(std::forward<Handler>(h), defecto)) {}

  explicit operator bool() const { return p_ != nullptr; }

  void completar(Args... args) {
    if (!p_) return;
    auto p = std::move(p_);
    p->completar(std::move(args)...);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void completar(Args... args) = 0;
  };
  template <class H>
  struct Impl : Base {
    Impl(H h, const boost::asio::any_io_executor& defecto)
        : h(std::move(h)), ex(boost::asio::get_associated_executor(this->h, defecto)) {}
    void completar(Args... args) override {
      boost::asio::post(ex, [h = std::move(h), ... a = std::move(args)]() mutable { h(std::move(a)...); });
    }
    H h;
    boost::asio::associated_executor_t<H, boost::asio::any_io_executor> ex;
  };
  std::unique_ptr<Base> p_;
};

}  // namespace encuentro::directa
