// Unattended access and enrolment against a real gnome-keyring on a private
// bus and the account double: what the commands store is what the restarted
// host uses, and switching off leaves nothing behind.
#include <gtest/gtest.h>

#include "apoyo/banco_servicio.hpp"
#include "apoyo/llavero_prueba.hpp"
#include "apoyo/servicio_cuentas.hpp"
#include "cuenta/llavero.hpp"
#include "servicio/desatendido.hpp"

namespace {

using namespace std::chrono_literals;
using prueba::Respuesta;

class ServicioLlavero : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(demonio_ = prueba::llavero_del_proceso()); }
  prueba::DemonioLlavero* demonio_ = nullptr;

  static app::OpcionesTransporte opciones(const prueba::ServicioCuentas& s) {
    app::OpcionesTransporte o;
    o.ca_prueba = s.ca();
    o.entorno = [](const char*) { return std::nullopt; };
    return o;
  }
};

TEST_F(ServicioLlavero, ActivarInscribirYApagar) {
  prueba::ServicioCuentas cuentas;
  prueba::Banco b(cuentas.servidor(), std::make_shared<app::TransporteCurl>(opciones(cuentas)));
  auto llavero = std::make_shared<app::LlaveroSistema>();
  b.aplicacion.llavero = llavero;
  const std::string base = cuentas.base();
  ASSERT_TRUE(llavero->guardar(base, "cuenta-cred"));

  auto activo = app::activar_desatendido(b.aplicacion, *b.estado, "contraseña larga");
  ASSERT_TRUE(activo) << activo.error();
  EXPECT_EQ(demonio_->buscar("desatendido"), "contraseña larga");
  EXPECT_EQ(b.anfitrion()->config.desatendido->clave, "contraseña larga") << "the restarted host reads it";

  auto apagado = app::desactivar_desatendido(b.aplicacion, *b.estado);
  ASSERT_TRUE(apagado) << apagado.error();
  EXPECT_FALSE(demonio_->buscar("desatendido"));
  EXPECT_FALSE(b.anfitrion()->config.desatendido);

  cuentas.guion("POST", "/inscribir",
                Respuesta::json(200, {{"credencial", "cred-equipo"},
                                      {"secreto", std::string(32, 'e')},
                                      {"empresa", {{"nombre", "Acme"}, {"grupo", "Ventas"}}}}));
  auto unido = app::inscribir(b.aplicacion, *b.estado, "ABC");
  ASSERT_TRUE(unido) << unido.error();
  EXPECT_EQ(demonio_->buscar(app::clave_equipo(base)), "cred-equipo");
  EXPECT_EQ(demonio_->buscar(app::clave_secreto(base)), std::string(32, 'e'));
  EXPECT_EQ(b.anfitrion()->config.desatendido->llave_boleto, std::vector<std::uint8_t>(16, 0xee));

  ASSERT_TRUE(app::desactivar_desatendido(b.aplicacion, *b.estado));
  EXPECT_FALSE(demonio_->buscar(app::clave_equipo(base)));
  EXPECT_FALSE(demonio_->buscar(app::clave_secreto(base)));
  EXPECT_EQ(demonio_->buscar(base), "cuenta-cred") << "the account stays";
  std::vector<std::optional<std::string>> revocaciones;
  for (const auto& p : cuentas.peticiones())
    if (p.metodo == "DELETE" && p.ruta == "/api/desatendido") revocaciones.push_back(p.portador());
  EXPECT_EQ(revocaciones, (std::vector<std::optional<std::string>>{"cuenta-cred", "cred-equipo"}));
}

}  // namespace
