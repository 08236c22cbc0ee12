/*
 * Tests the channel that carries the peer's texts to the clipboard watcher, without any clipboard.
 * Each test makes a connected pair with canal_textos, sends through emisor and reads with
 * esperar_texto_remoto, whose estado tells a text from a wait that ran out and from a sender that
 * is gone. Only the closing test needs a second thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "portapapeles/acceso.hpp"
#include "portapapeles/sincronia.hpp"

using namespace nucleo;
using namespace std::chrono_literals;
using Estado = TextoRemoto::Estado;

namespace {

TEST(CanalTextos, SoloQuedaElUltimoPendiente) {
  auto [emisor, receptor] = canal_textos();
  EXPECT_TRUE(emisor.enviar("uno"));
  EXPECT_TRUE(emisor.enviar("dos"));
  EXPECT_TRUE(emisor.enviar("tres"));
  auto r = esperar_texto_remoto(receptor, 0ms);
  EXPECT_EQ(r.estado, Estado::Llego);
  EXPECT_EQ(r.texto, "tres");
  // The read above took the text out, and "uno" and "dos" were replaced, not queued behind it.
  EXPECT_EQ(esperar_texto_remoto(receptor, 10ms).estado, Estado::Nada);
}

TEST(CanalTextos, FueraDeUnByteAUnMibSeDescarta) {
  auto [emisor, receptor] = canal_textos();
  EXPECT_FALSE(emisor.enviar(""));
  EXPECT_FALSE(emisor.enviar(std::string(LIMITE_TEXTO + 1, 'x')));
  EXPECT_EQ(esperar_texto_remoto(receptor, 0ms).estado, Estado::Nada);
  EXPECT_TRUE(emisor.enviar(std::string(LIMITE_TEXTO, 'x')));
  EXPECT_EQ(esperar_texto_remoto(receptor, 0ms).texto.size(), LIMITE_TEXTO);
  EXPECT_TRUE(emisor.enviar("a"));
  EXPECT_EQ(esperar_texto_remoto(receptor, 0ms).texto, "a");
}

// The receive loop ends by dropping its sender: a watcher waiting on the
// channel must hear it at once, after any text still waiting.
TEST(CanalTextos, SoltarElEmisorDespiertaAlQueEspera) {
  auto [emisor, receptor] = canal_textos();
  // Held in an optional so that reset() can destroy the sender at a chosen moment.
  std::optional<EmisorTextos> e(std::move(emisor));
  e->enviar("último");
  auto r = esperar_texto_remoto(receptor, 0ms);
  EXPECT_EQ(r.texto, "último");

  auto antes = std::chrono::steady_clock::now();
  std::thread soltar([&] {
    std::this_thread::sleep_for(20ms);
    // The drop follows at once, so the reader may find the channel closed with this text still in
    // it.
    e->enviar("en camino");
    e.reset();
  });
  std::vector<TextoRemoto> vistos;
  for (;;) {
    auto v = esperar_texto_remoto(receptor, 60s);
    vistos.push_back(v);
    if (v.estado == Estado::Cerrado) break;
  }
  soltar.join();
  EXPECT_LT(std::chrono::steady_clock::now() - antes, 30s);  // not the wait's full length
  ASSERT_EQ(vistos.size(), 2u);
  EXPECT_EQ(vistos[0].estado, Estado::Llego);
  EXPECT_EQ(vistos[0].texto, "en camino");
  EXPECT_EQ(vistos[1].estado, Estado::Cerrado);
  // Closed is a lasting state: later reads report it again.
  EXPECT_EQ(esperar_texto_remoto(receptor, 0ms).estado, Estado::Cerrado);
}

TEST(CanalTextos, SinReceptorNoSeAcepta) {
  auto [emisor, receptor] = canal_textos();
  EXPECT_TRUE(emisor.enviar("a"));
  { auto fuera = std::move(receptor); }
  EXPECT_FALSE(emisor.enviar("b"));
}

}  // namespace
