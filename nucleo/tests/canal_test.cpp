#include <gtest/gtest.h>
#include <sys/socket.h>

#include <future>
#include <thread>

#include "apoyo/fuente_memoria.hpp"
#include "canal/canal.hpp"
#include "canal/envio.hpp"
#include "protocolo/codec.hpp"
#include "texto/utf8.hpp"

using namespace nucleo;
using namespace std::chrono_literals;

namespace {

struct Par {
  Descriptor a, b;
  Par() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    a = Descriptor(fds[0]);
    b = Descriptor(fds[1]);
  }
};

void mandar(int fd, const Bytes& b) {
  std::size_t hecho = 0;
  while (hecho < b.size()) {
    ssize_t r = ::send(fd, b.data() + hecho, b.size() - hecho, MSG_NOSIGNAL);
    ASSERT_GT(r, 0);
    hecho += static_cast<std::size_t>(r);
  }
}

Bytes trama(std::uint32_t n, std::uint8_t clase, const Bytes& carga) {
  Bytes t{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
          static_cast<std::uint8_t>(n), clase};
  t.insert(t.end(), carga.begin(), carga.end());
  return t;
}
Bytes trama(std::uint8_t clase, const Bytes& carga) {
  return trama(static_cast<std::uint32_t>(carga.size() + 1), clase, carga);
}
Bytes cuerpo(const Mensaje& m) { return *codificar_mensaje(m); }

Llave llave_de(std::uint8_t relleno) {
  std::array<std::uint8_t, 32> b;
  b.fill(relleno);
  return Llave(b);
}

Bytes sellar(const Llave& k, std::uint64_t contador, const Bytes& claro) {
  std::uint8_t nonce[12] = {};
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(contador >> (8 * (7 - i)));
  Bytes c(claro.size() + 16);
  unsigned long long n;
  crypto_aead_chacha20poly1305_ietf_encrypt(c.data(), &n, claro.data(), claro.size(), nullptr, 0, nullptr, nonce,
                                            k.datos());
  return c;
}

Bytes leer_todo(int fd) {
  Bytes todo;
  std::uint8_t b[65536];
  for (;;) {
    ssize_t r = ::recv(fd, b, sizeof b, 0);
    if (r <= 0) return todo;
    todo.insert(todo.end(), b, b + r);
  }
}

TEST(Canal, SelladoConContadorPorDireccion) {
  Par p;
  auto va = canal_desde_socket(p.a.fd());
  auto vb = canal_desde_socket(p.b.fd());
  ASSERT_TRUE(va && vb);
  Llave ab = llave_de(1), ba = llave_de(2);
  instalar_llaves(*va, ab, ba);
  instalar_llaves(*vb, ba, ab);

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(escribir_mensaje(va->escritor, msg::Tecla{"KeyA", i % 2 == 0}));
  ASSERT_TRUE(escribir_mensaje(vb->escritor, msg::Listo{}));
  EXPECT_EQ(va->escritor.contador(), 3u);
  EXPECT_EQ(vb->escritor.contador(), 1u);
  for (int i = 0; i < 3; ++i) {
    auto m = leer_mensaje(vb->lector);
    ASSERT_TRUE(m) << m.error().texto;
    EXPECT_EQ(*m, Mensaje(msg::Tecla{"KeyA", i % 2 == 0}));
  }
  EXPECT_EQ(vb->lector.contador(), 3u);
  ASSERT_TRUE(leer_mensaje(va->lector));

  // A refusal stays plain and uses no counter value.
  ASSERT_TRUE(escribir_mensaje(va->escritor, msg::Rechazo{"no"}));
  EXPECT_EQ(va->escritor.contador(), 3u);
  auto r = leer_mensaje(vb->lector);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Mensaje(msg::Rechazo{"no"}));
}

TEST(Canal, TramaEnElCable) {
  Par p;
  auto va = canal_desde_socket(p.a.fd());
  ASSERT_TRUE(va);
  Llave k = llave_de(7);
  va->escritor.instalar_llave(k);
  va->lector.instalar_llave(k);
  ASSERT_TRUE(escribir_mensaje(va->escritor, msg::Listo{}));
  ASSERT_TRUE(escribir_mensaje(va->escritor, msg::Adios{}));
  ::shutdown(p.a.fd(), SHUT_WR);
  va.value().escritor = Escritor(Descriptor());
  Bytes esperado = trama(CLASE_SELLADO, sellar(k, 0, {msg::ETQ_LISTO}));
  Bytes segunda = trama(CLASE_SELLADO, sellar(k, 1, {msg::ETQ_ADIOS}));
  esperado.insert(esperado.end(), segunda.begin(), segunda.end());
  EXPECT_EQ(leer_todo(p.b.fd()), esperado);
}

// The channel seals and opens with another library than the reference
// above, and sends a payload's data from where the message holds it: its
// frames must be those bytes exactly, plain and sealed, for each kind that
// carries data, at sizes around the cipher's 64-byte blocks, around the
// size up to which data is copied, around half the reader's buffer and up
// to large frames, in both directions.
TEST(Canal, TramasIgualesQueLaReferenciaEnCadaTamano) {
  const std::size_t tamanos[] = {0,    1,    15,   16,    17,    63,     64,     65,     1000,   2047,
                                 2048, 2049, 2054, 32768, 65536, 262000, 262139, 262140, 300000, 1 << 20};
  Llave k = llave_de(9);
  for (bool sellado : {false, true}) {
    SCOPED_TRACE(sellado);
    std::vector<Mensaje> mensajes;
    Bytes esperado;
    for (std::size_t i = 0; i < std::size(tamanos); ++i) {
      // Only a refusal's few bytes ever go unsealed.
      if (!sellado && tamanos[i] + CABECERA_TRAMA + 8 > LARGO_MAXIMO_SIN_SELLAR) continue;
      Bytes datos(tamanos[i]);
      for (std::size_t j = 0; j < datos.size(); ++j) datos[j] = static_cast<std::uint8_t>(j * 31 + i);
      switch (i % 3) {
        case 0: mensajes.push_back(msg::Trozo{static_cast<std::uint32_t>(i), std::move(datos)}); break;
        case 1: mensajes.push_back(msg::Cuadro{std::move(datos)}); break;
        default: mensajes.push_back(msg::Video{i % 2 == 0, std::move(datos)}); break;
      }
      Bytes c = cuerpo(mensajes.back());
      Bytes t = sellado ? trama(CLASE_SELLADO, sellar(k, i, c)) : trama(CLASE_CLARO, c);
      esperado.insert(esperado.end(), t.begin(), t.end());
    }

    // Written by the channel, compared with the reference's frames.
    {
      Par p;
      auto va = canal_desde_socket(p.a.fd());
      ASSERT_TRUE(va);
      if (sellado) va->escritor.instalar_llave(k);
      std::thread escribir([&] {
        for (const auto& m : mensajes) EXPECT_TRUE(escribir_mensaje(va->escritor, m));
        ::shutdown(p.a.fd(), SHUT_WR);
      });
      Bytes cable = leer_todo(p.b.fd());
      escribir.join();
      EXPECT_EQ(cable.size(), esperado.size());
      EXPECT_TRUE(cable == esperado);
    }
    // The reference's frames, read by the channel.
    {
      Par p;
      auto vb = canal_desde_socket(p.b.fd());
      ASSERT_TRUE(vb);
      if (sellado) vb->lector.instalar_llave(k);
      std::thread mandar_todo([&] { mandar(p.a.fd(), esperado); });
      for (std::size_t i = 0; i < mensajes.size(); ++i) {
        auto leido = leer_mensaje(vb->lector);
        ASSERT_TRUE(leido) << leido.error().texto;
        EXPECT_TRUE(*leido == mensajes[i]) << tamanos[i];
      }
      mandar_todo.join();
      if (sellado) {
        EXPECT_EQ(vb->lector.contador(), mensajes.size());
      }
    }
  }
}

// A sealed frame whose data or tag was changed does not open, whether it is
// opened in the reader's buffer, into its message's own buffer, or as it is
// read (larger than half the buffer); the next frame opens with the
// following counter value.
TEST(Canal, TramaManipuladaNoAbreEnNingunCamino) {
  Llave k = llave_de(5);
  // A small first message, as a real peer's, lifts the first frame's bound.
  Bytes listo0 = trama(CLASE_SELLADO, sellar(k, 0, {msg::ETQ_LISTO}));
  Bytes listo2 = trama(CLASE_SELLADO, sellar(k, 2, {msg::ETQ_LISTO}));
  for (std::size_t tam : {100, 5000, 300000}) {
    for (bool en_la_etiqueta : {false, true}) {
      SCOPED_TRACE(testing::Message() << tam << (en_la_etiqueta ? " tag" : " data"));
      Bytes t = trama(CLASE_SELLADO, sellar(k, 1, cuerpo(msg::Trozo{3, Bytes(tam, 0x11)})));
      t[en_la_etiqueta ? t.size() - 1 : t.size() / 2] ^= 0x40;
      t.insert(t.begin(), listo0.begin(), listo0.end());
      t.insert(t.end(), listo2.begin(), listo2.end());
      Lector lector(std::make_unique<prueba::FuenteMemoria>(t, 4096), 8192);
      lector.instalar_llave(k);
      ASSERT_TRUE(leer_mensaje(lector));
      auto r = leer_mensaje(lector);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), ErrorNucleo::llave_distinta());
      auto siguiente = leer_mensaje(lector);
      ASSERT_TRUE(siguiente) << siguiente.error().texto;
      EXPECT_EQ(*siguiente, Mensaje(msg::Listo{}));
    }
  }
}

// Each row: raw bytes from the peer, whether keys are installed, the result
// of the first read, and what the next read gives (the channel must not
// have read past a refused length, and must have consumed a judged payload).
TEST(Canal, LectorAnteTramasMalas) {
  Llave k = llave_de(9);
  Bytes listo_sellado0 = trama(CLASE_SELLADO, sellar(k, 0, {msg::ETQ_LISTO}));
  Bytes listo_sellado1 = trama(CLASE_SELLADO, sellar(k, 1, {msg::ETQ_LISTO}));
  Bytes adios_claro = trama(CLASE_CLARO, {msg::ETQ_ADIOS});
  Bytes manipulado = listo_sellado0;
  manipulado.back() ^= 1;

  struct Caso {
    const char* nombre;
    Bytes entrada;
    bool con_llave;
    std::optional<ErrorNucleo> error;
    std::optional<Mensaje> luego;
  };
  auto junto = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Caso casos[] = {
      {"largo 1", junto({0, 0, 0, 1}, adios_claro), false, ErrorNucleo::protocolo("largo imposible: 1"), msg::Adios{}},
      {"largo 0", junto({0, 0, 0, 0}, adios_claro), false, ErrorNucleo::protocolo("largo imposible: 0"), msg::Adios{}},
      {"largo de más", junto({1, 0, 0, 1}, adios_claro), false, ErrorNucleo::protocolo("largo imposible: 16777217"),
       msg::Adios{}},
      {"clase 2", junto(trama(2, {msg::ETQ_LISTO}), adios_claro), false,
       ErrorNucleo::protocolo("clase de mensaje desconocida: 2"), msg::Adios{}},
      {"sellado antes", junto(listo_sellado0, adios_claro), false,
       ErrorNucleo::protocolo("mensaje sellado antes del apretón"), msg::Adios{}},
      {"claro después", junto(trama(CLASE_CLARO, {msg::ETQ_LISTO}), listo_sellado0), true,
       ErrorNucleo::protocolo("mensaje sin sellar"), msg::Listo{}},
      {"claro inválido", junto(trama(CLASE_CLARO, {0x30}), listo_sellado0), true,
       ErrorNucleo::protocolo("tipo desconocido: 48"), msg::Listo{}},
      {"carga de 15", junto(trama(CLASE_SELLADO, Bytes(15, 0)), listo_sellado1), true, ErrorNucleo::llave_distinta(),
       msg::Listo{}},
      {"etiqueta manipulada", junto(manipulado, listo_sellado1), true, ErrorNucleo::llave_distinta(), msg::Listo{}},
      // Nothing but a sealed frame under the keys may be long; a header
      // alone is refused, before any payload is read or set aside.
      {"16 MiB antes", junto({1, 0, 0, 0}, adios_claro), false,
       ErrorNucleo::protocolo("largo imposible sin sellar: 16777216"), msg::Adios{}},
      {"largo antes", junto({0, 0, 0x10, 0x01}, adios_claro), false,
       ErrorNucleo::protocolo("largo imposible sin sellar: 4097"), msg::Adios{}},
      {"claro largo después", junto({1, 0, 0, 0, CLASE_CLARO}, listo_sellado0), true,
       ErrorNucleo::protocolo("largo imposible sin sellar: 16777216"), msg::Listo{}},
      {"clase 2 larga después", junto({0, 0, 0x10, 0x01, 2}, listo_sellado0), true,
       ErrorNucleo::protocolo("largo imposible sin sellar: 4097"), msg::Listo{}},
      // Keys come from any Apreton: until the first sealed message has
      // opened, a sealed header is held to the small bound as well.
      {"sellada larga primero", junto({1, 0, 0, 0, CLASE_SELLADO}, listo_sellado0), true,
       ErrorNucleo::protocolo("largo imposible antes del primer mensaje sellado: 16777216"), msg::Listo{}},
      {"fin a medias", {0, 0, 0, 9, 0, 1}, false, ErrorNucleo::de_red(TipoRed::FinInesperado), {}},
      {"fin al empezar", {}, false, ErrorNucleo::de_red(TipoRed::FinInesperado), {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Par p;
    auto canal = canal_desde_socket(p.b.fd());
    ASSERT_TRUE(canal);
    if (c.con_llave) instalar_llaves(*canal, k, k);
    mandar(p.a.fd(), c.entrada);
    ::shutdown(p.a.fd(), SHUT_WR);
    auto r = leer_mensaje(canal->lector);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), *c.error) << r.error().texto;
    if (c.luego) {
      auto siguiente = leer_mensaje(canal->lector);
      ASSERT_TRUE(siguiente) << siguiente.error().texto;
      EXPECT_EQ(*siguiente, *c.luego);
    }
  }
}

TEST(Canal, RechazoClaroAceptadoConLlaves) {
  Par p;
  auto canal = canal_desde_socket(p.b.fd());
  instalar_llaves(*canal, llave_de(1), llave_de(1));
  mandar(p.a.fd(), trama(CLASE_CLARO, cuerpo(msg::Rechazo{"Código incorrecto."})));
  auto r = leer_mensaje(canal->lector);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Mensaje(msg::Rechazo{"Código incorrecto."}));
}

TEST(Canal, LargoMaximoAceptado) {
  // Only sealed under the keys may a frame be that long.
  Par p;
  auto canal = canal_desde_socket(p.b.fd());
  const Llave k = llave_de(3);
  canal->lector.instalar_llave(k);
  // The first sealed message is a small one, as a real peer's is.
  mandar(p.a.fd(), trama(CLASE_SELLADO, sellar(k, 0, cuerpo(msg::Listo{}))));
  ASSERT_TRUE(leer_mensaje(canal->lector));
  Bytes carga = sellar(k, 1, cuerpo(msg::Cuadro{Bytes(LARGO_MAXIMO - 2 - LARGO_ETIQUETA, 0xAB)}));
  ASSERT_EQ(carga.size() + 1, LARGO_MAXIMO);
  std::thread escritor([&] { mandar(p.a.fd(), trama(CLASE_SELLADO, carga)); });
  auto r = leer_mensaje(canal->lector);
  escritor.join();
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(std::get<msg::Cuadro>(*r).jpeg.size(), LARGO_MAXIMO - 2 - LARGO_ETIQUETA);
}

// The writer refuses what the reader would: nothing of it reaches the peer.
TEST(Canal, EscritorRechazaLoQueElLectorNoAceptaria) {
  struct Caso {
    bool sellado;
    std::uint32_t largo;  // the longest frame the reader takes
    const char* error;
  };
  const Caso casos[] = {{false, LARGO_MAXIMO_SIN_SELLAR, "mensaje inválido: largo imposible sin sellar: 4097"},
                        {true, LARGO_MAXIMO, "mensaje inválido: largo imposible: 16777217"}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.sellado);
    Par p;
    auto canal = canal_desde_socket(p.a.fd());
    if (c.sellado) canal->escritor.instalar_llave(Llave{});
    const std::size_t cabe = c.largo - 2 - (c.sellado ? LARGO_ETIQUETA : 0);
    auto r = escribir_mensaje(canal->escritor, msg::Cuadro{Bytes(cabe + 1, 0xAB)});
    ASSERT_FALSE(r);
    EXPECT_EQ(mostrar_error_nucleo(r.error()), c.error);
    std::uint8_t b;
    EXPECT_LT(::recv(p.b.fd(), &b, 1, MSG_DONTWAIT), 0) << "bytes of a refused frame went out";
    auto lector = canal_desde_socket(p.b.fd());
    if (c.sellado) {
      lector->lector.instalar_llave(Llave{});
      ASSERT_TRUE(escribir_mensaje(canal->escritor, msg::Listo{}));  // a small first one
      ASSERT_TRUE(leer_mensaje(lector->lector));
    }
    auto leido_en = std::async(std::launch::async, [&] { return leer_mensaje(lector->lector); });
    ASSERT_TRUE(escribir_mensaje(canal->escritor, msg::Cuadro{Bytes(cabe, 0xAB)}));
    auto leido = leido_en.get();
    ASSERT_TRUE(leido) << leido.error().texto;
    EXPECT_EQ(std::get<msg::Cuadro>(*leido).jpeg.size(), cabe);
  }
}

TEST(Canal, PlazoCortaAlQueGotea) {
  Par p;
  auto canal = canal_desde_socket(p.b.fd());
  canal->lector.fijar_plazo(RelojCanal::now() + 150ms);
  std::atomic<bool> parar{false};
  std::thread goteo([&] {
    // A valid frame header, then one byte every 20 ms: no single read waits long.
    mandar(p.a.fd(), {0, 0, 0, 100, 0});
    while (!parar) {
      std::uint8_t b = 0;
      if (::send(p.a.fd(), &b, 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(20ms);
    }
  });
  auto r = leer_mensaje(canal->lector);
  parar = true;
  goteo.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().red, TipoRed::TiempoAgotado);
}

TEST(Canal, EscrituraAPeerCerradoEsError) {
  Par p;
  auto canal = canal_desde_socket(p.a.fd());
  canal->escritor.instalar_llave(llave_de(4));
  p.b.cerrar();
  auto r = escribir_mensaje(canal->escritor, msg::Cuadro{Bytes(1 << 20, 1)});
  ASSERT_FALSE(r);  // and no SIGPIPE took the process down
  EXPECT_EQ(r.error().tipo, TipoError::Red);
  EXPECT_EQ(r.error().codigo, EPIPE);
}

TiemposRechazo rapidos{100ms, 300ms};

TEST(Rechazo, UnRechazoClaroYCierre) {
  Par p;
  int peer = p.b.fd();
  mandar(peer, Bytes(1000, 1));
  ::shutdown(peer, SHUT_WR);
  auto inicio = RelojCanal::now();
  rechazar_conexion(std::move(p.a), "Ese equipo ya está en otra sesión.", rapidos);
  EXPECT_LT(RelojCanal::now() - inicio, 100ms) << "a peer that already closed is not waited for";
  EXPECT_EQ(leer_todo(peer), trama(CLASE_CLARO, cuerpo(msg::Rechazo{"Ese equipo ya está en otra sesión."})));
}

// A refusal carrying a text too long for a plain frame goes out cut, at a
// character's start, rather than not at all.
TEST(Rechazo, MotivoLargoSaleCortado) {
  const std::string largo = std::string("No: ") + [] {
    std::string s;
    for (int i = 0; i < 3000; ++i) s += "ñ";
    return s;
  }();
  for (std::size_t sobra : {0, 1}) {
    SCOPED_TRACE(sobra);
    Par p;
    int peer = p.b.fd();
    ::shutdown(peer, SHUT_WR);
    rechazar_conexion(std::move(p.a), largo.substr(sobra), rapidos);
    Bytes cable = leer_todo(peer);
    ASSERT_LE(cable.size(), 4 + LARGO_MAXIMO_SIN_SELLAR);
    Lector lector(std::make_unique<prueba::FuenteMemoria>(cable, 4096));
    auto r = leer_mensaje(lector);
    ASSERT_TRUE(r) << r.error().texto;
    const auto& motivo = std::get<msg::Rechazo>(*r).motivo;
    EXPECT_GT(motivo.size(), LARGO_MAXIMO_SIN_SELLAR - 8);
    EXPECT_EQ(largo.substr(sobra).rfind(motivo, 0), 0u) << "a prefix of the text";
    EXPECT_TRUE(es_utf8_valido(motivo));
  }
}

// Each of the drain's three bounds ends it alone: the others are set so far
// off that, were the one under test missing, the drain would not return.
TEST(Rechazo, DrenajeAcotado) {
  constexpr auto LEJOS = std::chrono::hours(1);
  struct Caso {
    const char* nombre;
    int bytes_por_envio;
    std::chrono::milliseconds pausa;
    TiemposRechazo tiempos;
  };
  const Caso casos[] = {
      {"inunda", 65536, 0ms, {LEJOS, LEJOS}},    // the 256 KiB cap
      {"calla", 0, 0ms, {100ms, LEJOS}},         // one silence
      {"gotea", 1, 20ms, {LEJOS, 300ms}},        // the overall deadline
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Par p;
    std::atomic<bool> parar{false};
    std::atomic<std::size_t> enviado{0};
    int peer = p.b.fd();
    // A small send buffer keeps what sits unread in the pair to a few
    // KiB, so what the peer got out is close to what the drain read.
    int bufer = 4096;
    ::setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &bufer, sizeof bufer);
    std::thread par([&] {
      Bytes b(std::max(c.bytes_por_envio, 1), 0);
      while (!parar && c.bytes_por_envio > 0) {
        auto r = ::send(peer, b.data(), b.size(), MSG_NOSIGNAL);
        if (r <= 0) break;
        enviado += static_cast<std::size_t>(r);
        std::this_thread::sleep_for(c.pausa);
      }
    });
    auto drenaje = std::async(std::launch::async, [&, a = std::move(p.a)]() mutable {
      rechazar_conexion(std::move(a), "no", c.tiempos);
    });
    const bool volvio = drenaje.wait_for(10s) == std::future_status::ready;
    parar = true;
    ::shutdown(peer, SHUT_RDWR);
    par.join();
    drenaje.wait();
    EXPECT_TRUE(volvio) << "the drain outlasted its bound";
    if (c.bytes_por_envio > 1) {
      EXPECT_GE(enviado.load(), DRENAJE_MAXIMO) << "stopped before the cap";
      EXPECT_LE(enviado.load(), DRENAJE_MAXIMO + 65536) << "read on past the cap";
    }
  }
}

TEST(Envio, AdiosTerminaElHilo) {
  Par p;
  auto canal = canal_desde_socket(p.a.fd());
  ColaEnvio cola;
  ASSERT_TRUE(cola.enviar(msg::Listo{}));
  ASSERT_TRUE(cola.enviar(msg::Adios{}));
  ASSERT_TRUE(cola.enviar(msg::Listo{}));
  auto hilo = iniciar_hilo_envio(cola, std::move(canal->escritor));
  hilo.join();
  p.a.cerrar();
  canal->lector = Lector(Descriptor());
  Bytes esperado = trama(CLASE_CLARO, {msg::ETQ_LISTO});
  Bytes adios = trama(CLASE_CLARO, {msg::ETQ_ADIOS});
  esperado.insert(esperado.end(), adios.begin(), adios.end());
  EXPECT_EQ(leer_todo(p.b.fd()), esperado);
  EXPECT_FALSE(cola.enviar(msg::Listo{})) << "the writer is gone";
}

TEST(Envio, ColaAcotadaYCierre) {
  ColaEnvio cola(200);
  ASSERT_TRUE(cola.enviar(msg::Listo{}));
  auto lleno = cola.enviar(msg::Trozo{1, Bytes(500, 0)});
  ASSERT_FALSE(lleno);
  EXPECT_EQ(lleno.error().codigo, ENOBUFS);
  cola.cerrar();
  EXPECT_TRUE(cola.esperar().has_value());
  EXPECT_FALSE(cola.esperar().has_value());
}

TEST(Canal, LectorSobreOtraFuenteConLecturasCortas) {
  // The writer's bytes read back through a source that hands out a few
  // bytes at a time, into a buffer smaller than one frame.
  Par p;
  auto va = canal_desde_socket(p.a.fd());
  ASSERT_TRUE(va);
  Llave k = llave_de(7);
  va->escritor.instalar_llave(k);
  std::vector<Mensaje> enviados{msg::Rechazo{"no"}, msg::Cuadro{Bytes(100, 1)}, msg::Tecla{"KeyA", true}};
  for (std::size_t i = 0; i < 12; ++i)
    enviados.push_back(msg::Trozo{static_cast<std::uint32_t>(i), Bytes(1000 + 997 * i, static_cast<std::uint8_t>(i))});
  enviados.push_back(msg::Adios{});
  for (const auto& m : enviados) ASSERT_TRUE(escribir_mensaje(va->escritor, m));
  ::shutdown(p.a.fd(), SHUT_WR);
  Bytes en_la_red = leer_todo(p.b.fd());

  // Buffers smaller than a frame, and ones where frames run past the end and
  // must be gathered again at the front.
  for (auto [trozo, capacidad] : {std::pair<std::size_t, std::size_t>{1, 7}, {3, 7}, {0, 7}, {1000, 9000},
                                  {0, 9000}, {7, 12000}}) {
    SCOPED_TRACE(testing::Message() << trozo << " " << capacidad);
    Lector lector(std::make_unique<prueba::FuenteMemoria>(en_la_red, trozo), capacidad);
    lector.instalar_llave(k);
    for (const auto& m : enviados) {
      auto leido = leer_mensaje(lector);
      ASSERT_TRUE(leido) << leido.error().texto;
      EXPECT_EQ(*leido, m);
    }
    auto fin = leer_mensaje(lector);
    ASSERT_FALSE(fin);
    EXPECT_EQ(fin.error().red, TipoRed::FinInesperado);
    EXPECT_EQ(lector.fd(), -1);
  }
}

}  // namespace
