#pragma once
// State for the account double, for the flows that need more than scripted
// replies: accounts (password, second factor, terms), e-mailed codes the
// test reads, credentials, passes with a set expiry, enrolled machines,
// technicians and their work periods, machine lists. It installs handlers
// on a ServicioCuentas; scripts set on the double still go first.
//
//   POST /acceso             {correo}: draws a code, {"message": ...}
//   POST /acceso/entrar      password (and factor) checked -> {credencial, cuenta}
//   POST /acceso/verificar   code checked; a new e-mail needs terminos true,
//                            else 409 {terminos:false}; sets the password
//   POST /pase               account credential -> {pase, vence, cuenta};
//                            device credential -> {pase, vence, empresa}; else 401
//   POST /turno/abrir        device credential, technician's password (and factor)
//                            -> {token, tecnico}; unknown device 401
//   GET  /turno/equipos      device credential + open X-Turno -> {equipos};
//                            closed period 403 {turno:false, message}
//   DELETE /turno            closes the period
//   GET  /desatendidos       account credential -> {equipos}
//   PATCH /desatendidos/{id} account credential, renames -> {nombre}
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apoyo/servicio_cuentas.hpp"

namespace prueba {

struct CuentaModelo {
  std::string correo;
  std::string clave;
  bool fundador = false;
  std::optional<std::string> factor;  // the code a second factor needs
  bool activar_factor = false;        // log-in refused until the factor is on
};

struct TecnicoModelo {
  std::string correo;
  std::string clave;
  std::string rol;
  std::string empresa;
  std::uint64_t vence = 0;
  std::optional<std::string> factor;
};

class ModeloCuentas {
 public:
  explicit ModeloCuentas(ServicioCuentas& servicio);

  void agregar_cuenta(CuentaModelo cuenta);
  // The last code sent to that e-mail.
  std::optional<std::string> codigo_enviado(const std::string& correo) const;
  // The account's password as the service holds it now.
  std::optional<std::string> clave_de(const std::string& correo) const;
  // Credentials issued to log-ins, in order.
  std::vector<std::string> credenciales() const;
  // A credential issued here or by the test; revoked ones get 401.
  void dar_credencial(const std::string& credencial, const std::string& correo);
  void revocar(const std::string& credencial);

  // Every pass issued from now on expires at this Unix second.
  void vencimiento_de_pases(std::uint64_t vence);

  void agregar_equipo_de_empresa(const std::string& credencial, const std::string& empresa,
                                 std::optional<std::string> grupo = std::nullopt);
  void agregar_tecnico(TecnicoModelo tecnico);
  std::set<std::string> turnos_abiertos() const;
  // Closes a period on the service side (the console ended it).
  void cerrar_turno(const std::string& token);

  // The `equipos` arrays the service lists.
  void equipos_de_cuenta(const std::string& correo, nlohmann::json equipos);
  void equipos_de_empresa(const std::string& empresa, nlohmann::json equipos);
  nlohmann::json equipos_de(const std::string& correo) const;

 private:
  Respuesta acceso(const PeticionVista& p);
  Respuesta entrar(const PeticionVista& p);
  Respuesta verificar(const PeticionVista& p);
  Respuesta pase(const PeticionVista& p);
  Respuesta abrir_turno(const PeticionVista& p);
  Respuesta equipos_turno(const PeticionVista& p);
  Respuesta borrar_turno(const PeticionVista& p);
  Respuesta desatendidos(const PeticionVista& p);
  Respuesta renombrar(const PeticionVista& p);
  std::string emitir_credencial(const std::string& correo);

  mutable std::mutex m_;
  std::map<std::string, CuentaModelo> cuentas_;
  std::map<std::string, std::string> codigos_;
  std::map<std::string, std::string> credenciales_;  // credential -> e-mail
  std::vector<std::string> emitidas_;
  struct EquipoEmpresa {
    std::string empresa;
    std::optional<std::string> grupo;
  };
  std::map<std::string, EquipoEmpresa> equipos_empresa_;  // device credential
  std::map<std::string, TecnicoModelo> tecnicos_;
  std::map<std::string, std::string> turnos_;  // open token -> company
  std::map<std::string, nlohmann::json> listas_cuenta_, listas_empresa_;
  std::uint64_t vence_ = 4102444800;  // 2100-01-01
  std::uint64_t contador_ = 0;
};

}  // namespace prueba
