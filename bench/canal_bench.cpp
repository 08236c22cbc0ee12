// Sealed channel throughput beside raw ChaCha20-Poly1305 on the same bytes,
// and the handshake beside the four scalar multiplications it needs.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <sys/socket.h>

#include <cstring>
#include <thread>

#include "canal/canal.hpp"
#include "canal/spake2.hpp"

using namespace nucleo;

namespace {

const std::int64_t TAMANOS[] = {1 << 10, 32 << 10, 1 << 20};

Llave llave_fija() {
  std::array<std::uint8_t, 32> b;
  b.fill(0x42);
  return Llave(b);
}

struct ParSockets {
  int a, b;
  ParSockets() {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    a = fds[0], b = fds[1];
    int tam = 4 << 20;
    setsockopt(a, SOL_SOCKET, SO_SNDBUF, &tam, sizeof tam);
    setsockopt(b, SOL_SOCKET, SO_RCVBUF, &tam, sizeof tam);
  }
  ~ParSockets() {
    close(a);
    close(b);
  }
};

// Seal + frame + send of one file chunk through a real socket pair (the
// kernel's copy into the socket is part of the figure); a
// thread drains the other end. The message is built once, as a sender
// holds it: the figure is the channel's, not a copy of the payload.
void BM_CanalSellar(benchmark::State& estado) {
  ParSockets par;
  std::thread drenaje([fd = par.b] {
    std::vector<std::uint8_t> b(1 << 20);
    while (recv(fd, b.data(), b.size(), 0) > 0) {
    }
  });
  {
    auto canal = canal_desde_socket(par.a);
    canal->escritor.instalar_llave(llave_fija());
    const Mensaje trozo = msg::Trozo{1, Bytes(estado.range(0), 0x5A)};
    for (auto _ : estado) benchmark::DoNotOptimize(escribir_mensaje(canal->escritor, trozo));
  }
  shutdown(par.a, SHUT_RDWR);
  drenaje.join();
  estado.SetBytesProcessed(estado.iterations() * estado.range(0));
}

// The same frame's bytes sent bare through the same kind of socket pair,
// drained the same way: the kernel's share of the figure above. A sealed
// message cannot cost less than this plus its sealing in memory.
void BM_SocketDesnudo(benchmark::State& estado) {
  ParSockets par;
  std::thread drenaje([fd = par.b] {
    std::vector<std::uint8_t> b(1 << 20);
    while (recv(fd, b.data(), b.size(), 0) > 0) {
    }
  });
  // Header and tag around the payload, as a sealed frame has them.
  const std::vector<std::uint8_t> trama(static_cast<std::size_t>(estado.range(0)) + 28, 0x5A);
  for (auto _ : estado) {
    for (std::size_t hecho = 0; hecho < trama.size();) {
      ssize_t k = send(par.a, trama.data() + hecho, trama.size() - hecho, MSG_NOSIGNAL);
      if (k <= 0) break;
      hecho += static_cast<std::size_t>(k);
    }
  }
  shutdown(par.a, SHUT_RDWR);
  drenaje.join();
  estado.SetBytesProcessed(estado.iterations() * estado.range(0));
}

// Frames kept in memory instead of sent: the channel's own work (encode,
// seal, frame) without the kernel's copy into a socket.
class DestinoMemoria final : public DestinoBytes {
 public:
  explicit DestinoMemoria(Bytes* guardar = nullptr) : guardar_(guardar) {}
  Resultado<void> escribir(std::span<const PiezaTrama> piezas) override {
    for (const auto& p : piezas) {
      if (guardar_) guardar_->insert(guardar_->end(), p.begin(), p.end());
      benchmark::DoNotOptimize(p.data());
    }
    return {};
  }

 private:
  Bytes* guardar_;
};

void BM_CanalSellarMemoria(benchmark::State& estado) {
  Escritor escritor(std::make_unique<DestinoMemoria>());
  escritor.instalar_llave(llave_fija());
  const Mensaje trozo = msg::Trozo{1, Bytes(estado.range(0), 0x5A)};
  for (auto _ : estado) benchmark::DoNotOptimize(escribir_mensaje(escritor, trozo));
  estado.SetBytesProcessed(estado.iterations() * estado.range(0));
}

// A stretch of sealed frames handed out again and again, as a socket would
// deliver them: one copy into the reader's buffer, as the kernel makes.
class FuenteRepetida final : public FuenteBytes {
 public:
  explicit FuenteRepetida(Bytes bytes) : bytes_(std::move(bytes)) {}
  Resultado<std::size_t> leer(std::uint8_t* destino, std::size_t n, PlazoLectura) override {
    if (pos_ == bytes_.size()) pos_ = 0;
    std::size_t k = std::min(n, bytes_.size() - pos_);
    std::memcpy(destino, bytes_.data() + pos_, k);
    pos_ += k;
    return k;
  }

 private:
  Bytes bytes_;
  std::size_t pos_ = 0;
};

void BM_CanalAbrirMemoria(benchmark::State& estado) {
  // Enough frames that the stretch is larger than the reader's buffer; the
  // key is installed again at each lap, so the counters start over with it.
  // Each lap opens with a small message, as a session does (the first sealed
  // frame is held to a small bound), read outside the timing.
  const std::size_t tam = static_cast<std::size_t>(estado.range(0));
  const std::size_t por_vuelta = std::max<std::size_t>(4, (4u << 20) / tam);
  Bytes flujo;
  {
    Escritor escritor(std::make_unique<DestinoMemoria>(&flujo));
    escritor.instalar_llave(llave_fija());
    (void)escribir_mensaje(escritor, msg::Listo{});
    const Mensaje trozo = msg::Trozo{1, Bytes(tam, 0x5A)};
    for (std::size_t i = 0; i < por_vuelta; ++i) (void)escribir_mensaje(escritor, trozo);
  }
  Lector lector(std::make_unique<FuenteRepetida>(std::move(flujo)));
  std::size_t leidos = por_vuelta;
  for (auto _ : estado) {
    if (leidos == por_vuelta) {
      estado.PauseTiming();
      lector.instalar_llave(llave_fija());
      (void)leer_mensaje(lector);
      leidos = 0;
      estado.ResumeTiming();
    }
    auto m = leer_mensaje(lector);
    if (!m) {
      estado.SkipWithError(m.error().texto.c_str());
      break;
    }
    benchmark::DoNotOptimize(m);
    ++leidos;
  }
  estado.SetBytesProcessed(estado.iterations() * estado.range(0));
}

// Receive + open + decode from a real socket pair; a thread keeps writing
// sealed frames.
void BM_CanalAbrir(benchmark::State& estado) {
  ParSockets par;
  std::atomic<bool> parar{false};
  std::thread escritor([&, fd = par.a] {
    auto canal = canal_desde_socket(fd);
    canal->escritor.instalar_llave(llave_fija());
    (void)escribir_mensaje(canal->escritor, msg::Listo{});  // a small first one, as a session's
    const Mensaje trozo = msg::Trozo{1, Bytes(estado.range(0), 0x5A)};
    while (!parar && escribir_mensaje(canal->escritor, trozo)) {
    }
  });
  {
    auto canal = canal_desde_socket(par.b);
    canal->lector.instalar_llave(llave_fija());
    if (!leer_mensaje(canal->lector)) estado.SkipWithError("the first message did not open");
    for (auto _ : estado) {
      auto m = leer_mensaje(canal->lector);
      if (!m) {
        estado.SkipWithError(m.error().texto.c_str());
        break;
      }
      benchmark::DoNotOptimize(m);
    }
  }
  parar = true;
  shutdown(par.b, SHUT_RDWR);
  escritor.join();
  estado.SetBytesProcessed(estado.iterations() * estado.range(0));
}

void BM_SodioSellar(benchmark::State& estado) {
  Llave k = llave_fija();
  std::vector<std::uint8_t> claro(estado.range(0), 0x5A), sellado(claro.size() + 16);
  std::uint8_t nonce[12] = {};
  for (auto _ : estado) {
    crypto_aead_chacha20poly1305_ietf_encrypt(sellado.data(), nullptr, claro.data(), claro.size(), nullptr, 0,
                                              nullptr, nonce, k.datos());
    benchmark::DoNotOptimize(sellado.data());
  }
  estado.SetBytesProcessed(estado.iterations() * estado.range(0));
}

void BM_SodioAbrir(benchmark::State& estado) {
  Llave k = llave_fija();
  std::vector<std::uint8_t> claro(estado.range(0), 0x5A), sellado(claro.size() + 16);
  std::uint8_t nonce[12] = {};
  crypto_aead_chacha20poly1305_ietf_encrypt(sellado.data(), nullptr, claro.data(), claro.size(), nullptr, 0, nullptr,
                                            nonce, k.datos());
  for (auto _ : estado) {
    benchmark::DoNotOptimize(crypto_aead_chacha20poly1305_ietf_decrypt(
        claro.data(), nullptr, nullptr, sellado.data(), sellado.size(), nullptr, 0, nonce, k.datos()));
  }
  estado.SetBytesProcessed(estado.iterations() * estado.range(0));
}

void openssl_chacha(benchmark::State& estado, bool sellar) {
  Llave k = llave_fija();
  std::vector<std::uint8_t> entrada(estado.range(0), 0x5A), salida(entrada.size() + 16);
  std::uint8_t nonce[12] = {}, tag[16];
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const EVP_CIPHER* cifra = EVP_chacha20_poly1305();
  int n = 0;
  if (!sellar) {  // a valid tag to open
    EVP_EncryptInit_ex(ctx, cifra, nullptr, k.datos(), nonce);
    EVP_EncryptUpdate(ctx, salida.data(), &n, entrada.data(), static_cast<int>(entrada.size()));
    EVP_EncryptFinal_ex(ctx, salida.data() + n, &n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag);
    std::swap(entrada, salida);
    entrada.resize(salida.size() - 16);
  }
  for (auto _ : estado) {
    if (sellar) {
      EVP_EncryptInit_ex(ctx, cifra, nullptr, k.datos(), nonce);
      EVP_EncryptUpdate(ctx, salida.data(), &n, entrada.data(), static_cast<int>(entrada.size()));
      EVP_EncryptFinal_ex(ctx, salida.data() + n, &n);
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag);
    } else {
      EVP_DecryptInit_ex(ctx, cifra, nullptr, k.datos(), nonce);
      EVP_DecryptUpdate(ctx, salida.data(), &n, entrada.data(), static_cast<int>(entrada.size()));
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, tag);
      benchmark::DoNotOptimize(EVP_DecryptFinal_ex(ctx, salida.data() + n, &n));
    }
    benchmark::DoNotOptimize(salida.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  estado.SetBytesProcessed(estado.iterations() * estado.range(0));
}
void BM_OpenSSLSellar(benchmark::State& e) { openssl_chacha(e, true); }
void BM_OpenSSLAbrir(benchmark::State& e) { openssl_chacha(e, false); }

std::span<const std::uint8_t> secreto() {
  static const std::uint8_t s[] = {'1', '2', '3', '4', '5', '6'};
  return s;
}

void BM_Apreton(benchmark::State& estado) {
  for (auto _ : estado) {
    Spake2 a(LadoSpake::A, secreto()), b(LadoSpake::B, secreto());
    auto ka = a.terminar(b.mensaje());
    auto kb = b.terminar(a.mensaje());
    benchmark::DoNotOptimize(derivar_llaves_sesion(*ka));
    benchmark::DoNotOptimize(derivar_llaves_sesion(*kb));
  }
}

void BM_CuatroMultiplicaciones(benchmark::State& estado) {
  std::uint8_t escalar[32], punto[32], salida[32];
  crypto_core_ed25519_scalar_random(escalar);
  crypto_scalarmult_ed25519_base_noclamp(punto, escalar);
  for (auto _ : estado) {
    for (int i = 0; i < 4; ++i) benchmark::DoNotOptimize(crypto_scalarmult_ed25519_noclamp(salida, escalar, punto));
  }
}

void tamanos(benchmark::internal::Benchmark* b) {
  for (auto t : TAMANOS) b->Arg(t);
}

}  // namespace

BENCHMARK(BM_CanalSellar)->Apply(tamanos)->UseRealTime();
BENCHMARK(BM_CanalSellarMemoria)->Apply(tamanos);
BENCHMARK(BM_SocketDesnudo)->Apply(tamanos)->UseRealTime();
BENCHMARK(BM_SodioSellar)->Apply(tamanos);
BENCHMARK(BM_OpenSSLSellar)->Apply(tamanos);
BENCHMARK(BM_CanalAbrir)->Apply(tamanos)->UseRealTime();
BENCHMARK(BM_CanalAbrirMemoria)->Apply(tamanos);
BENCHMARK(BM_SodioAbrir)->Apply(tamanos);
BENCHMARK(BM_OpenSSLAbrir)->Apply(tamanos);
BENCHMARK(BM_Apreton);
BENCHMARK(BM_CuatroMultiplicaciones);

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
}
