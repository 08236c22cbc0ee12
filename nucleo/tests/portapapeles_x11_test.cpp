/*
 * Tests the X11 clipboard access by itself, with a private Xvfb server for each test. On the other
 * side stand xclip, a holder that never answers, and a holder written here that speaks the
 * selection protocol by hand and stalls or never finishes a transfer. After each bad holder comes
 * a good one, to show that the same access object still reads. The last tests cover how long a
 * written text lives and what happens when the server goes away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "apoyo/portapapeles_fuera.hpp"
#include "apoyo/xvfb.hpp"
#include "portapapeles/x11.hpp"

using namespace nucleo;
using namespace std::chrono_literals;

namespace {

constexpr TiemposPortapapeles RAPIDO{30ms, 300ms};

// A text that differs at every position, so a lost or repeated step shows.
std::string texto_de(std::size_t n, char semilla = 'a') {
  std::string t(n, ' ');
  // Stays between '!' and 'z', so the text is valid UTF-8 for any seed, even a negative char. With
  // 'a' (97), position 0 gives 97 % 90 = 7, which is '(', and position 1 gives 14, which is '/'.
  // The pattern repeats every 90 bytes, so losing a step of 4096 bytes shifts it.
  for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<char>('!' + (i * 7 + static_cast<std::size_t>(semilla)) % 90);
  return t;
}

class PortapapelesX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = prueba::Xvfb::iniciar("640x480x24");
    ASSERT_NE(xvfb_, nullptr) << "Xvfb no arrancó";
    fuera_ = std::make_unique<prueba::PortapapelesFuera>(xvfb_->nombre());
    ASSERT_TRUE(fuera_->listo());
  }

  xcb_window_t dueno() { return fuera_->dueno(); }
  // The caller must keep the result: the text is served by that running program, and the clipboard
  // goes with it.
  std::unique_ptr<prueba::ProgramaEnMarcha> copiar_fuera(const std::string& texto,
                                                          const std::string& tipo = "UTF8_STRING") {
    auto p = fuera_->copiar(texto, tipo);
    EXPECT_NE(p, nullptr) << "xclip no tomó el portapapeles";
    return p;
  }
  prueba::Salida pegar_fuera(const std::string& tipo = "UTF8_STRING") { return fuera_->pegar(tipo); }

  std::unique_ptr<prueba::Xvfb> xvfb_;
  std::unique_ptr<prueba::PortapapelesFuera> fuera_;
};

TEST_F(PortapapelesX11Test, LoEscritoLoLeeOtroPrograma) {
  auto fabrica = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO);
  auto acceso = fabrica();
  ASSERT_NE(acceso, nullptr);
  // X11 offers no change counter here, so a change can only be noticed by reading.
  EXPECT_EQ(acceso->contador(), std::nullopt);
  // 300 KiB and 1 MiB do not fit one property of ours: they go in steps.
  for (std::size_t n : {std::size_t{1}, std::size_t{4000}, std::size_t{300 * 1024}, LIMITE_TEXTO}) {
    std::string texto = texto_de(n, static_cast<char>(n));
    ASSERT_TRUE(acceso->escribir_texto(texto)) << n;
    auto s = pegar_fuera();
    EXPECT_EQ(s.estado, 0) << n;
    EXPECT_EQ(s.texto.size(), n);
    EXPECT_TRUE(s.texto == texto) << n;
  }
  ASSERT_TRUE(acceso->escribir_texto("¿Qué tal, ñandú?"));
  EXPECT_EQ(pegar_fuera().texto, "¿Qué tal, ñandú?");
  // TARGETS is the standard request for the list of formats a holder offers.
  auto objetivos = pegar_fuera("TARGETS");
  EXPECT_NE(objetivos.texto.find("UTF8_STRING"), std::string::npos) << objetivos.texto;
  EXPECT_NE(objetivos.texto.find("TARGETS"), std::string::npos) << objetivos.texto;
  // A format that is not offered must be refused, which xclip reports with a non-zero exit.
  EXPECT_NE(pegar_fuera("image/png").estado, 0);
}

TEST_F(PortapapelesX11Test, LeeLoQueCopioOtroPrograma) {
  auto acceso = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO)();
  ASSERT_NE(acceso, nullptr);
  struct Caso {
    std::size_t largo;
    std::size_t leido;  // longer texts come back cut one byte past the limit
  };
  // The last row gives one byte more than the limit, which is enough for a caller to see that the
  // text is too long without taking in all of it.
  const Caso casos[] = {{5, 5},
                        {300 * 1024, 300 * 1024},
                        {LIMITE_TEXTO, LIMITE_TEXTO},
                        {LIMITE_TEXTO + 1, LIMITE_TEXTO + 1},
                        {3 * LIMITE_TEXTO, LIMITE_TEXTO + 1}};
  for (const auto& c : casos) {
    std::string texto = texto_de(c.largo, static_cast<char>(c.largo));
    auto xclip = copiar_fuera(texto);
    auto leido = acceso->leer_texto();
    ASSERT_TRUE(leido) << c.largo << " " << static_cast<int>(leido.error());
    EXPECT_EQ(leido->size(), c.leido);
    EXPECT_TRUE(texto.compare(0, c.leido, *leido) == 0) << c.largo;
    // However much was read, the holder is free for the next program.
    auto pegado = pegar_fuera();
    EXPECT_EQ(pegado.estado, 0) << c.largo;
    EXPECT_TRUE(pegado.texto == texto) << c.largo;
  }
  auto xclip = copiar_fuera("¿Qué tal, ñandú?");
  EXPECT_EQ(acceso->leer_texto(), "¿Qué tal, ñandú?");
}

TEST_F(PortapapelesX11Test, VacioSinTextoYTextoQueNoEsUtf8) {
  auto acceso = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO)();
  ASSERT_NE(acceso, nullptr);
  EXPECT_EQ(acceso->leer_texto(), tl::unexpected(FalloPortapapeles::Vacio));
  {
    auto imagen = copiar_fuera("\x89PNG", "image/png");
    // There is a holder, but it offers no text, which is told apart from having no holder at all.
    EXPECT_EQ(acceso->leer_texto(), tl::unexpected(FalloPortapapeles::SinTexto));
  }
  // The bytes ff and fe never occur in UTF-8. The whole text is refused, not just its bad end.
  auto roto = copiar_fuera("ab\xff\xfe");
  EXPECT_EQ(acceso->leer_texto(), tl::unexpected(FalloPortapapeles::Conversion));
}

// A holder that never answers makes the clipboard busy for one answer
// time, not forever; the reader then works again.
TEST_F(PortapapelesX11Test, DuenoQueNoContestaEsOcupado) {
  auto acceso = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO)();
  ASSERT_NE(acceso, nullptr);
  {
    prueba::PortapapelesFuera::Mudo mudo(*fuera_);
    // Without this check a holder that failed to take the clipboard would show up below as the
    // wrong error.
    ASSERT_NE(dueno(), static_cast<xcb_window_t>(XCB_NONE));

    auto antes = std::chrono::steady_clock::now();
    EXPECT_EQ(acceso->leer_texto(), tl::unexpected(FalloPortapapeles::Ocupado));
    auto tardo = std::chrono::steady_clock::now() - antes;
    // The lower bound shows that the reader gave the holder its full time, the upper one that it
    // then gave up.
    EXPECT_GE(tardo, RAPIDO.respuesta);
    EXPECT_LT(tardo, 10 * RAPIDO.respuesta);
    EXPECT_EQ(acceso->leer_texto(), tl::unexpected(FalloPortapapeles::Ocupado));
  }
  // The silent holder is destroyed at the end of the block, but the server may take a moment to
  // show it.
  ASSERT_TRUE(fuera_->esperar_vacio());
  EXPECT_EQ(acceso->leer_texto(), tl::unexpected(FalloPortapapeles::Vacio));
  auto xclip = copiar_fuera("despues");
  EXPECT_EQ(acceso->leer_texto(), "despues");
}

// Holds the clipboard, announces every text as INCR and then never sends
// a step, or (`sin_fin`) sends a step after each delete, forever.
class DuenoQueSeDetiene {
 public:
  DuenoQueSeDetiene(const std::string& pantalla, xcb_atom_t clipboard, bool sin_fin = false)
      : ojo_(pantalla), sin_fin_(sin_fin) {
    auto c = ojo_.conexion();
    // The 0 asks the server to create the atom if it does not exist yet; 4 and, below, 11 are the
    // lengths of the names.
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 4, "INCR"), nullptr);
    incr_ = r->atom;
    std::free(r);
    r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "UTF8_STRING"), nullptr);
    utf8_ = r->atom;
    std::free(r);
    ventana_ = xcb_generate_id(c);
    xcb_create_window(c, 0, ventana_, ojo_.raiz(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      0, nullptr);
    xcb_set_selection_owner(c, ventana_, clipboard, XCB_CURRENT_TIME);
    // A round trip: the server handles requests in order, so once this reply is here the window
    // owns the clipboard. Without it a test could read before the change of holder.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // Started last, because atender uses the atoms and the connection set up above.
    hilo_ = std::thread([this] { atender(); });
  }
  ~DuenoQueSeDetiene() {
    // Set before the join, which would otherwise never return. The connection in ojo_ is destroyed
    // only after the thread has ended.
    parar_ = true;
    hilo_.join();
  }

 private:
  void atender() {
    auto c = ojo_.conexion();
    while (!parar_) {
      // Polls instead of blocking, so that parar_ is noticed within a few milliseconds even when
      // no event comes.
      xcb_generic_event_t* e = xcb_poll_for_event(c);
      if (!e) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      // The mask drops the top bit, which marks events sent by another client.
      if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && sin_fin_) {
        auto p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        // In an INCR transfer the reader deletes the property to ask for the next step, and an
        // empty step ends it. This holder answers each delete with 4096 bytes and never with an
        // empty step. Its own writes also raise this event, with another state, and must not be
        // answered.
        if (p->state == XCB_PROPERTY_DELETE) {
          const std::string paso(4096, 'x');
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, p->window, p->atom, utf8_, 8,
                              static_cast<std::uint32_t>(paso.size()), paso.data());
          xcb_flush(c);
        }
      }
      if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
        auto p = reinterpret_cast<xcb_selection_request_event_t*>(e);
        // The deletes happen on the reader's window, so this client has to ask for its property
        // events. That comes before the INCR announcement, or the first delete could be missed.
        // Event masks are kept per client, so the reader's own is untouched.
        if (sin_fin_) {
          const std::uint32_t mascara = XCB_EVENT_MASK_PROPERTY_CHANGE;
          xcb_change_window_attributes(c, p->requestor, XCB_CW_EVENT_MASK, &mascara);
        }
        // The value that goes with INCR is a lower bound on the size of the text, here 1 MiB.
        std::uint32_t largo = 1 << 20;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, p->requestor, p->property, incr_, 32, 1, &largo);
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = p->time;
        n.requestor = p->requestor;
        n.selection = p->selection;
        n.target = p->target;
        // Naming the property means the request was accepted; an empty one would be a refusal. The
        // property is written before this event goes out, because the reader looks at it as soon
        // as the event arrives.
        n.property = p->property;
        // xcb_send_event always takes 32 bytes, while this event's struct is shorter, so it is
        // copied into a zeroed buffer of full size.
        char crudo[32] = {};
        std::memcpy(crudo, &n, sizeof n);
        xcb_send_event(c, 0, p->requestor, 0, crudo);
        xcb_flush(c);
      }
      std::free(e);
    }
  }
  prueba::OjoX ojo_;
  bool sin_fin_;
  xcb_atom_t incr_, utf8_;
  xcb_window_t ventana_;
  // Written by the destructor's thread and read by atender, hence atomic.
  std::atomic<bool> parar_{false};
  std::thread hilo_;
};

TEST_F(PortapapelesX11Test, PasosQueNoLleganSonOcupado) {
  auto acceso = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO)();
  ASSERT_NE(acceso, nullptr);
  {
    // Announces the transfer and then sends nothing, so the wait for the first step has to run
    // out.
    DuenoQueSeDetiene detenido(xvfb_->nombre(), fuera_->clipboard());
    EXPECT_EQ(acceso->leer_texto(), tl::unexpected(FalloPortapapeles::Ocupado));
  }
  auto xclip = copiar_fuera("sigue");
  EXPECT_EQ(acceso->leer_texto(), "sigue");
}

// Steps that never end are taken up to the transfer's bound, not forever.
TEST_F(PortapapelesX11Test, PasosSinFinTienenSuPlazo) {
  // Steps keep arriving, so a wait that starts anew with each one would not end the read; a bound
  // on the whole transfer has to.
  constexpr TiemposPortapapeles CORTO{30ms, 300ms, 600ms};
  auto acceso = fabrica_portapapeles_x11(xvfb_->nombre(), CORTO)();
  ASSERT_NE(acceso, nullptr);
  {
    DuenoQueSeDetiene sin_fin(xvfb_->nombre(), fuera_->clipboard(), true);
    // Read in another thread, so that a read that does not end is reported after 20 s.
    auto leido = std::async(std::launch::async, [&] { return acceso->leer_texto(); });
    ASSERT_EQ(leido.wait_for(20s), std::future_status::ready) << "the reader followed the steps for good";
    // Passing the 1 MiB limit takes 257 steps of 4096 bytes. Whether they fit in the time depends
    // on the machine, so both outcomes are accepted.
    auto r = leido.get();
    // Too long to send by then, or still short and given up as busy.
    if (r)
      EXPECT_GT(r->size(), LIMITE_TEXTO);
    else
      EXPECT_EQ(r.error(), FalloPortapapeles::Ocupado);
  }
  auto xclip = copiar_fuera("sigue");
  EXPECT_EQ(acceso->leer_texto(), "sigue");
}

TEST_F(PortapapelesX11Test, SigueLosCambiosDeDueno) {
  auto fabrica = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO);
  auto acceso = fabrica();
  ASSERT_NE(acceso, nullptr);
  auto uno = copiar_fuera("uno");
  EXPECT_EQ(acceso->leer_texto(), "uno");
  // Reading does not use the text up.
  EXPECT_EQ(acceso->leer_texto(), "uno");
  auto dos = copiar_fuera("dos");
  EXPECT_EQ(acceso->leer_texto(), "dos");
  ASSERT_TRUE(acceso->escribir_texto("tres"));
  // Now this side is the holder and reads back its own text.
  EXPECT_EQ(acceso->leer_texto(), "tres");
  EXPECT_EQ(pegar_fuera().texto, "tres");
  auto cuatro = copiar_fuera("cuatro");
  EXPECT_EQ(acceso->leer_texto(), "cuatro");
  // Taken back after losing it.
  ASSERT_TRUE(acceso->escribir_texto("cinco"));
  EXPECT_EQ(pegar_fuera().texto, "cinco");
  EXPECT_EQ(acceso->leer_texto(), "cinco");
}

// A second factory in the same process (a host and a viewer side by side)
// reads the first one's text through the server, in steps.
TEST_F(PortapapelesX11Test, DosFabricasSeHablanPorElServidor) {
  auto a = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO)();
  auto b = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO)();
  ASSERT_TRUE(a && b);
  std::string grande = texto_de(700 * 1024, 'z');
  ASSERT_TRUE(a->escribir_texto(grande));
  auto leido = b->leer_texto();
  ASSERT_TRUE(leido);
  EXPECT_TRUE(*leido == grande);
  ASSERT_TRUE(b->escribir_texto("corto"));
  EXPECT_EQ(a->leer_texto(), "corto");
}

TEST_F(PortapapelesX11Test, ElTextoSobreviveAlAccesoMientrasVivaLaFabrica) {
  // Kept in a variable, because the text has to outlive `sesion` and it lives as long as the
  // factory.
  auto fabrica = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO);
  {
    auto sesion = fabrica();
    ASSERT_NE(sesion, nullptr);
    ASSERT_TRUE(sesion->escribir_texto("queda"));
  }
  EXPECT_EQ(pegar_fuera().texto, "queda");
  auto otra = fabrica();
  EXPECT_EQ(otra->leer_texto(), "queda");
  otra.reset();
  // With the last access and the factory both gone, nothing is left to serve the text and the
  // clipboard becomes empty.
  fabrica = nullptr;
  EXPECT_TRUE(fuera_->esperar_vacio());
}

TEST_F(PortapapelesX11Test, SinServidorNoSeCuelga) {
  auto fabrica = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO);
  auto acceso = fabrica();
  ASSERT_NE(acceso, nullptr);
  ASSERT_TRUE(acceso->escribir_texto("algo"));
  // The helper is a client of this server, so it goes before the server does.
  fuera_.reset();
  xvfb_.reset();
  // A lost server is reported as Conversion, not as Ocupado, and a write returns false.
  EXPECT_EQ(acceso->leer_texto(), tl::unexpected(FalloPortapapeles::Conversion));
  EXPECT_FALSE(acceso->escribir_texto("otro"));
  // With no server at that display the factory gives null.
  EXPECT_EQ(fabrica_portapapeles_x11(":9999", RAPIDO)(), nullptr);
}

}  // namespace
