/*
 * Runs the host's clipboard watcher in its own thread against a real X server and checks what it
 * sends, what it applies and when it ends. The fixture keeps the sending end of the text channel,
 * and dropping that end stops the watcher. Tests wait for a number of clipboard reads instead of a
 * fixed time. The read count, the sent texts and the thread's name are written from callbacks, so
 * they are guarded by m_.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "apoyo/portapapeles_fuera.hpp"
#include "apoyo/xvfb.hpp"
#include "portapapeles/vigilante.hpp"
#include "portapapeles/x11.hpp"

using namespace nucleo;
using namespace std::chrono_literals;

namespace {

constexpr TiemposPortapapeles RAPIDO{20ms, 300ms};

// The real X11 clipboard, with a count of the watcher's reads so the test
// knows how many cycles have passed.
class Contado final : public AccesoPortapapeles {
 public:
  Contado(std::unique_ptr<AccesoPortapapeles> real, std::function<void()> al_leer)
      : real_(std::move(real)), al_leer_(std::move(al_leer)) {}
  std::optional<std::uint64_t> contador() override { return real_->contador(); }
  LecturaPortapapeles leer_texto() override {
    auto r = real_->leer_texto();
    // Called once the read is over but before its text can be sent, so a higher count alone does
    // not show that the send has happened.
    al_leer_();
    return r;
  }
  bool escribir_texto(const std::string& t) override { return real_->escribir_texto(t); }

 private:
  std::unique_ptr<AccesoPortapapeles> real_;
  std::function<void()> al_leer_;
};

class VigilanteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = prueba::Xvfb::iniciar("640x480x24");
    ASSERT_NE(xvfb_, nullptr);
    fuera_ = std::make_unique<prueba::PortapapelesFuera>(xvfb_->nombre());
    ASSERT_TRUE(fuera_->listo());
  }
  void TearDown() override {
    // The order matters: the watcher ends when its channel closes, so joining first would wait
    // forever. The join then keeps the callbacks from touching the fixture's members after they
    // are gone. Some tests have already joined, hence the joinable check.
    emisor_.reset();
    if (hilo_ && hilo_->joinable()) hilo_->join();
  }

  FabricaPortapapeles fabrica() {
    auto real = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO);
    // Holds its own copy of the real factory, but only a pointer to the fixture, which must
    // therefore outlive the thread.
    return [this, real]() -> std::unique_ptr<AccesoPortapapeles> {
      auto a = real();
      if (!a) return nullptr;
      return std::make_unique<Contado>(std::move(a), [this] {
        std::lock_guard l(m_);
        ++lecturas_;
        cv_.notify_all();
      });
    };
  }

  // May be called again in one test only after the earlier thread is joined: assigning over a
  // std::thread that is still joinable ends the process.
  void lanzar(FabricaPortapapeles f, std::function<Resultado<void>()> resultado = [] { return Resultado<void>{}; }) {
    auto [emisor, receptor] = canal_textos();
    emisor_.emplace(std::move(emisor));
    hilo_ = lanzar_portapapeles_anfitrion(
        std::move(f), std::move(receptor),
        [this, resultado](Mensaje m) {
          // Linux thread names take at most 15 characters and a closing zero.
          char nombre[16] = {};
          pthread_getname_np(pthread_self(), nombre, sizeof nombre);
          std::lock_guard l(m_);
          nombre_hilo_ = nombre;
          // Stored before resultado() is asked, so a send that then fails still shows in
          // enviados(). std::get throws if the watcher sends any other kind of message.
          enviados_.push_back(std::get<msg::Portapapeles>(m).texto);
          cv_.notify_all();
          return resultado();
        },
        RAPIDO);
    ASSERT_TRUE(hilo_);
  }

  // Waits until the watcher has read the clipboard `n` more times.
  void esperar_lecturas(int n) {
    std::unique_lock l(m_);
    // A read already under way counts as the first, so after a fresh copy n = 3 leaves two reads
    // that began later.
    int meta = lecturas_ + n;
    ASSERT_TRUE(cv_.wait_for(l, 20s, [&] { return lecturas_ >= meta; }));
  }
  std::vector<std::string> enviados() {
    std::lock_guard l(m_);
    return {enviados_.begin(), enviados_.end()};
  }

  std::unique_ptr<prueba::Xvfb> xvfb_;
  std::unique_ptr<prueba::PortapapelesFuera> fuera_;
  std::optional<EmisorTextos> emisor_;
  std::optional<std::thread> hilo_;
  std::mutex m_;
  std::condition_variable cv_;
  int lecturas_ = 0;
  std::deque<std::string> enviados_;
  std::string nombre_hilo_;
};

TEST_F(VigilanteTest, MandaLasCopiasNuevasYNoElTextoInicial) {
  auto inicial = fuera_->copiar("ya estaba");
  ASSERT_NE(inicial, nullptr);
  lanzar(fabrica());
  esperar_lecturas(3);
  EXPECT_TRUE(enviados().empty());

  auto copia = fuera_->copiar("copiado ahora");
  ASSERT_NE(copia, nullptr);
  esperar_lecturas(3);
  // The clipboard gets a new holder with the same text, which must not count as a new copy.
  auto otra = fuera_->copiar("copiado ahora");
  esperar_lecturas(3);
  EXPECT_EQ(enviados(), std::vector<std::string>{"copiado ahora"});
  // The watcher is still running here, so the name is read under the lock.
  std::lock_guard l(m_);
  EXPECT_EQ(nombre_hilo_, "vurno-portapape");
}

TEST_F(VigilanteTest, AplicaLoDelVisorSinDevolverlo) {
  lanzar(fabrica());
  esperar_lecturas(1);
  emisor_->enviar("del visor");
  esperar_lecturas(3);
  EXPECT_EQ(fuera_->pegar().texto, "del visor");
  EXPECT_TRUE(enviados().empty());
  auto local = fuera_->copiar("de aquí");
  esperar_lecturas(3);
  EXPECT_EQ(enviados(), std::vector<std::string>{"de aquí"});
}

// A copy past the limit on this machine is not sent, and its holder is left
// free: another program pastes the whole of it at once, and the next copy
// is sent as any other.
TEST_F(VigilanteTest, UnaCopiaDemasiadoLargaNoSeMandaYElDuenoQuedaLibre) {
  lanzar(fabrica());
  esperar_lecturas(1);
  // More than two of xclip's steps (about 1 MiB each): the reader is past
  // the limit with steps still to come.
  std::string largo(3 * LIMITE_TEXTO, ' ');
  // The pattern runs a, h, o, v, c and repeats every 26 bytes. That does not divide a step of 1
  // MiB, so a lost step would shift the text and show in the comparison.
  for (std::size_t i = 0; i < largo.size(); ++i) largo[i] = static_cast<char>('a' + i * 7 % 26);
  auto copia = fuera_->copiar(largo);
  ASSERT_NE(copia, nullptr);
  esperar_lecturas(3);
  EXPECT_TRUE(enviados().empty());
  auto pegado = fuera_->pegar();
  EXPECT_EQ(pegado.estado, 0) << "the holder was left waiting on the watcher";
  EXPECT_EQ(pegado.texto.size(), largo.size());
  EXPECT_TRUE(pegado.texto == largo);
  auto corta = fuera_->copiar("después");
  esperar_lecturas(3);
  EXPECT_EQ(enviados(), std::vector<std::string>{"después"});
}

TEST_F(VigilanteTest, TerminaAlCerrarseElCanal) {
  lanzar(fabrica());
  esperar_lecturas(1);
  emisor_.reset();
  // The check is that join returns at all.
  hilo_->join();
}

TEST_F(VigilanteTest, TerminaSiFallaElEnvio) {
  lanzar(fabrica(), [] { return Resultado<void>(Fallo(ErrorNucleo::de_red(EPIPE))); });
  // The first read sets the starting text. If "uno" were copied before it, it could be taken as
  // that text, nothing would be sent and the join below would not return.
  esperar_lecturas(1);
  auto copia = fuera_->copiar("uno");
  hilo_->join();
  EXPECT_EQ(enviados(), std::vector<std::string>{"uno"});
  // The ended watcher has dropped its receiver, so the channel refuses the text.
  EXPECT_FALSE(emisor_->enviar("tarde"));
}

TEST_F(VigilanteTest, SinPortapapelesTerminaEnSeguida) {
  // First a factory that gives no clipboard, then an empty factory. emisor_ stays open during both
  // joins, so it is not a closed channel that ends the thread.
  lanzar([] { return std::unique_ptr<AccesoPortapapeles>(); });
  hilo_->join();
  lanzar(FabricaPortapapeles{});
  hilo_->join();
  EXPECT_TRUE(enviados().empty());
}

}  // namespace
