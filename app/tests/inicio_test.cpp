// Start-up: the argument walk, the flags, the fresh identity, the settings
// loaded or replaced before the window, a new code each start, the
// context's deep-stack thread and the start-at-login entry.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "apoyo/carpeta_temporal.hpp"
#include "estado/ajustes.hpp"
#include "main/inicio.hpp"
#include "ventana/inicio_automatico.hpp"

namespace {

using Args = std::vector<std::string>;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison or parse, not as an exception.
std::string leer(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Makes the missing parent folders first, because opening a stream does not create them. The
// temporary stream closes at the end of its statement, so the text is on disk before the caller
// starts set-up.
void escribir(const std::filesystem::path& ruta, const std::string& texto) {
  std::filesystem::create_directories(ruta.parent_path());
  std::ofstream(ruta, std::ios::binary) << texto;
}

// The first "--tras" wins and takes the next argument whatever it looks like: "--tras --compartir"
// gives "--compartir". As the last argument it has nothing to take and gives none.
TEST(Argumentos, TrasTomaUnoYNadaMas) {
  struct Caso {
    Args args;
    std::optional<std::string> tomado;
  } casos[] = {
      {{"vurno"}, std::nullopt},
      {{"vurno", "--tras"}, std::nullopt},
      {{"vurno", "--tras", "x", "--tras", "y"}, "x"},
      {{"vurno", "--al-iniciar", "--tras", "--compartir"}, "--compartir"},
  };
  for (const auto& c : casos) EXPECT_EQ(app::argumento_tras(c.args), c.tomado);
}

// A flag counts wherever it stands, even first or right after "--tras", so "--tras --compartir"
// both names a value and turns sharing on. Only an exact match counts: a longer word, an "=1" or a
// single dash sets nothing.
TEST(Argumentos, BanderasPorArgumentoEntero) {
  struct Caso {
    Args args;
    bool al_iniciar, compartir;
  } casos[] = {
      {{"vurno"}, false, false},
      {{"vurno", "--tras"}, false, false},
      {{"vurno", "--al-iniciar", "--al-iniciar"}, true, false},
      {{"vurno", "--tras", "--al-iniciar"}, true, false},
      {{"vurno", "--tras", "--compartir"}, false, true},
      {{"vurno", "--compartirX", "--al-iniciar=1", "-compartir"}, false, false},
      {{"--compartir"}, false, true},
      {{"vurno", "--compartir", "--al-iniciar"}, true, true},
  };
  for (const auto& c : casos) {
    auto b = app::leer_banderas(c.args);
    EXPECT_EQ(b.al_iniciar, c.al_iniciar) << c.args.back();
    EXPECT_EQ(b.compartir_al_abrir, c.compartir) << c.args.back();
  }
}

// The same argument must be ignored without complaint in a build that does not define
// VURNO_AUTOMATIZACION.
TEST(Argumentos, AutomatizacionSoloEnPruebas) {
  auto b = app::leer_banderas({"vurno", "--automation"});
#ifdef VURNO_AUTOMATIZACION
  EXPECT_TRUE(b.automatizacion);
#else
  EXPECT_FALSE(b.automatizacion);
#endif
}

TEST(Argumentos, ServidoresDePruebaSoloEnPruebas) {
  auto b = app::leer_banderas({"vurno", "--stun=10.77.0.1:3478", "--stun=", "--stun=[::1]:3478"});
  auto sin = app::leer_banderas({"vurno", "--automation"});
#ifdef VURNO_AUTOMATIZACION
  // The empty "--stun=" is dropped and the other two keep their order; the bracketed IPv6 address
  // passes through unchanged.
  EXPECT_EQ(b.stun, (std::vector<std::string>{"10.77.0.1:3478", "[::1]:3478"}));
  EXPECT_EQ(app::tiempos_directa(b).servidores_stun, b.stun);
  // A test build without "--stun" asks no STUN server at all.
  EXPECT_TRUE(app::tiempos_directa(sin).servidores_stun.empty());
#else
  EXPECT_TRUE(b.stun.empty());
  // Without the macro the arguments have no effect, and the built-in server list is used.
  EXPECT_EQ(app::tiempos_directa(b).servidores_stun, encuentro::directa::SERVIDORES_STUN);
#endif
}

TEST(Identidad, FrescaEnSuRango) {
  std::set<std::uint64_t> vistos;
  for (int i = 0; i < 2000; ++i) {
    auto id = app::identidad_fresca();
    EXPECT_GE(id.id, 100000000u);
    EXPECT_LE(id.id, 999999999u);
    vistos.insert(id.id);
  }
  // With 900 million possible IDs, 2000 even draws should hardly ever repeat. The bound still
  // allows up to nine repeats, so chance does not fail the test but a poor generator does.
  EXPECT_GT(vistos.size(), 1990u);
  EXPECT_NE(app::identidad_fresca().ficha, app::identidad_fresca().ficha);
}

// Nine decimal digits, a space and 64 hexadecimal digits. Later tests look for the ID 123456789 to
// tell whether a file was taken or replaced.
constexpr const char* IDENTIDAD_VALIDA =
    "123456789 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The last case spoils only the identity and fills in every other field. The checks then show that
// one bad part discards the whole file: account, unattended flag and company do not survive.
TEST(Preparar, AjustesQueFaltanOInvalidosSeReemplazanAlMomento) {
  struct Caso {
    const char* nombre;
    std::optional<std::string> archivo;
  } casos[] = {
      {"falta", std::nullopt},
      {"no es JSON", std::string("{no")},
      {"identidad de 63 cifras",
       std::string("{\"identidad\": \"123456789 0011223344556677889900112233445566778899aabbccddeeff0011223\","
                   " \"servidor\": \"mio.example\", \"cuenta\": {\"correo\": \"a@b.c\", \"fundador\": true},"
                   " \"desatendido\": true, \"empresa\": {\"nombre\": \"E\", \"grupo\": null}}")},
  };
  for (const auto& c : casos) {
    prueba::CarpetaTemporal carpeta;
    auto ruta = carpeta.ruta() / "ajustes.json";
    // The first case writes nothing, so set-up starts from an empty folder.
    if (c.archivo) escribir(ruta, *c.archivo);
    auto estado = app::preparar_estado(carpeta.ruta(), {"vurno"});
    ASSERT_TRUE(estado) << c.nombre;
    EXPECT_GE(estado->identidad.id, 100000000u) << c.nombre;
    EXPECT_LE(estado->identidad.id, 999999999u) << c.nombre;
    EXPECT_EQ(estado->servidor.copia(), SERVIDOR_POR_OMISION_ESPERADO) << c.nombre;
    EXPECT_FALSE(estado->cuenta.copia()) << c.nombre;
    EXPECT_FALSE(estado->desatendido.copia()) << c.nombre;
    EXPECT_FALSE(estado->empresa.copia()) << c.nombre;
    // Written before set-up goes on to the window.
    auto leidos = app::leer_ajustes(leer(ruta));
    ASSERT_TRUE(leidos) << c.nombre;
    // The identity in memory must be the one written, or the next start would come up under
    // another ID.
    EXPECT_EQ(leidos->identidad, estado->identidad) << c.nombre;
    EXPECT_EQ(leidos->servidor, SERVIDOR_POR_OMISION_ESPERADO) << c.nombre;
  }
}

TEST(Preparar, AjustesValidosGuardanElMismoIdYCadaArranqueUnCodigoNuevo) {
  prueba::CarpetaTemporal carpeta;
  escribir(carpeta.ruta() / "ajustes.json",
           std::string("{\"identidad\": \"") + IDENTIDAD_VALIDA + "\", \"servidor\": \"mio.example\"}");
  std::set<std::string> codigos;
  // Each turn is a new start on the same folder: the ID and server must stay while the code may
  // change.
  for (int i = 0; i < 3; ++i) {
    auto estado = app::preparar_estado(carpeta.ruta(), {"vurno", "--al-iniciar"});
    EXPECT_EQ(estado->identidad.id, 123456789u);
    EXPECT_EQ(estado->servidor.copia(), "mio.example");
    EXPECT_TRUE(estado->al_iniciar);
    EXPECT_FALSE(estado->compartir_al_abrir);
    std::string codigo = estado->codigo->leer();
    EXPECT_EQ(codigo.size(), 6u);
    EXPECT_EQ(codigo.find_first_not_of("0123456789"), std::string::npos);
    codigos.insert(codigo);
    EXPECT_EQ(leer(carpeta.ruta() / "ajustes.json").find(codigo), std::string::npos) << "el código no se guarda";
  }
  // Two equal codes are tolerated; the test fails only when all three starts gave the same one.
  EXPECT_GT(codigos.size(), 1u);
}

// Set-up in a child with HOME in `casa`, so a load that blocks or swells
// cannot take the test with it: the child's ID and server text, or none when
// it did not answer within the bound (then it is killed).
std::optional<std::pair<std::uint64_t, std::string>> preparar_en_hijo(const std::filesystem::path& casa,
                                                                      const char* nombre) {
  int tubo[2];
  if (::pipe(tubo) != 0) return std::nullopt;
  const auto inicio = std::chrono::steady_clock::now();
  pid_t hijo = ::fork();
  // The child leaves through _exit, so it never returns into the test runner and does not flush
  // output buffers copied from the parent.
  if (hijo == 0) {
    ::close(tubo[0]);
    ::setenv("HOME", casa.c_str(), 1);
    auto estado = app::preparar_estado(std::filesystem::path(std::getenv("HOME")) / ".config" / "com.brelmit.vurno",
                                       {"vurno"});
    // One line, "<id> <server>". The ID has no spaces, so the parent can split at the first one.
    const std::string linea = std::to_string(estado->identidad.id) + " " + estado->servidor.copia();
    (void)!::write(tubo[1], linea.data(), linea.size());
    ::_exit(0);
  }
  ::close(tubo[1]);
  std::string leido;
  pollfd p{tubo[0], POLLIN, 0};
  char trozo[256];
  // The ten seconds bound each wait, not the whole read. When the child exits, poll wakes and read
  // returns 0, which ends the loop; that works only because the parent has closed its own copy of
  // the writing end.
  while (::poll(&p, 1, 10000) == 1) {
    ssize_t n = ::read(tubo[0], trozo, sizeof trozo);
    if (n <= 0) break;
    leido.append(trozo, static_cast<std::size_t>(n));
  }
  ::close(tubo[0]);
  ::kill(hijo, SIGKILL);
  // The exit status is collected but not judged: the verdict rests on the text received. Waiting
  // also keeps the child from staying behind as a zombie.
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  std::cout << "carga (" << nombre << "): " << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                   inicio).count()
            << " ms\n";
  // "123456789 mio.example" gives 123456789 and "mio.example". No space means the child did not
  // answer.
  auto espacio = leido.find(' ');
  if (espacio == std::string::npos) return std::nullopt;
  return std::make_pair(std::stoull(leido.substr(0, espacio)), leido.substr(espacio + 1));
}

// What stands where the settings file should be cannot hang, swell or
// stop set-up: it is kept aside and fresh settings are written.
TEST(Preparar, LoQueNoEsUnArchivoDeAjustesNoSeLee) {
  namespace fs = std::filesystem;
  // Well-formed settings with a valid identity, so size is the only reason to refuse them.
  const std::string grande = "{\"identidad\": \"" + std::string(IDENTIDAD_VALIDA) + "\", \"servidor\": \"" +
                             std::string(1 << 20, 'a') + "\"}";
  struct Caso {
    const char* nombre;
    std::function<void(const fs::path&)> poner;
    fs::file_type aparte;
  } casos[] = {
      {"FIFO", [](const fs::path& r) { ASSERT_EQ(::mkfifo(r.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"enlace a /dev/zero", [](const fs::path& r) { fs::create_symlink("/dev/zero", r); }, fs::file_type::symlink},
      {"1 MiB", [&](const fs::path& r) { escribir(r, grande); }, fs::file_type::regular},
  };
  for (const auto& c : casos) {
    prueba::CarpetaTemporal casa;
    const fs::path carpeta = casa.ruta() / ".config" / "com.brelmit.vurno";
    const fs::path ruta = carpeta / "ajustes.json";
    fs::create_directories(carpeta);
    c.poner(ruta);
    auto cargado = preparar_en_hijo(casa.ruta(), c.nombre);
    if (!cargado) {
      // Records the failure and goes on, where an ASSERT would leave the test and skip the
      // remaining cases.
      ADD_FAILURE() << c.nombre << ": set-up did not finish";
      continue;
    }
    EXPECT_EQ(cargado->second, SERVIDOR_POR_OMISION_ESPERADO) << c.nombre;
    auto leidos = app::leer_ajustes(leer(ruta));
    ASSERT_TRUE(leidos) << c.nombre;
    EXPECT_EQ(leidos->identidad.id, cargado->first) << c.nombre;
    // The large file carries 123456789; seeing that ID here would mean it had been read after all.
    EXPECT_NE(leidos->identidad.id, 123456789u) << c.nombre;
    fs::path danado = ruta;
    danado += ".dañado";
    // symlink_status does not follow links, so the link itself must have been set aside, not its
    // target.
    EXPECT_EQ(fs::symlink_status(danado).type(), c.aparte) << c.nombre;
    // Only the regular file is read back: opening a FIFO without a writer blocks, and /dev/zero
    // never ends.
    if (c.aparte == fs::file_type::regular) {
      EXPECT_EQ(leer(danado), grande) << c.nombre;
    }
  }
}

// A good file that others could read (it holds the device credential) is
// closed to them on load, and kept as it is otherwise.
TEST(Preparar, AjustesLegiblesPorOtrosQuedanEn0600) {
  prueba::CarpetaTemporal casa;
  const auto ruta = casa.ruta() / ".config" / "com.brelmit.vurno" / "ajustes.json";
  const std::string texto = std::string("{\"identidad\": \"") + IDENTIDAD_VALIDA + "\", \"servidor\": \"mio.example\"}";
  escribir(ruta, texto);
  // Set explicitly, because the mode of a newly created file depends on the umask.
  ASSERT_EQ(::chmod(ruta.c_str(), 0644), 0);
  auto cargado = preparar_en_hijo(casa.ruta(), "0644");
  ASSERT_TRUE(cargado);
  EXPECT_EQ(*cargado, std::make_pair(std::uint64_t{123456789}, std::string("mio.example")));
  struct stat st {};
  ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions together with the setuid, setgid
  // and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(leer(ruta), texto);
}

TEST(Contexto, HiloDeOchoMegas) {
  std::size_t pila = 0;
  auto r = app::contexto_en_hilo([&]() -> tl::expected<app::Contexto, std::string> {
    pthread_attr_t a;
    pthread_getattr_np(pthread_self(), &a);
    pthread_attr_getstacksize(&a, &pila);
    pthread_attr_destroy(&a);
    // Returning an error ends the call without having to build a context; only the stack size is
    // of interest.
    return tl::unexpected(std::string("sin contexto"));
  });
  // The outer result says that the function ran on its thread, the inner one is what the function
  // returned.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error(), "sin contexto");
  EXPECT_GE(pila, 8u * 1024 * 1024);
}

TEST(InicioAutomatico, EntradaConExactamenteAlIniciar) {
  prueba::CarpetaTemporal carpeta;
  auto destino = carpeta.ruta() / "autostart" / "com.brelmit.vurno.desktop";
  ASSERT_TRUE(app::poner_inicio_automatico(carpeta.ruta().string(), "com.brelmit.vurno", "Brelm Vurno",
                                           "/opt/mi \"vurno\"/100%/vurno", true));
  std::string t = leer(destino);
  EXPECT_NE(t.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  // Each quote in the path comes out as two backslashes and a quote, and "%" is doubled because a
  // single one starts a field code in Exec. The line breaks at both ends pin the whole line, so no
  // further argument can follow.
  EXPECT_NE(t.find("\nExec=\"/opt/mi \\\\\"vurno\\\\\"/100%%/vurno\" --al-iniciar\n"), std::string::npos) << t;
  EXPECT_NE(t.find("\nName=Brelm Vurno\n"), std::string::npos);
  // Switching off goes by the identifier: the program path given here differs from the one
  // written, and the entry is still removed.
  ASSERT_TRUE(app::poner_inicio_automatico(carpeta.ruta().string(), "com.brelmit.vurno", "Brelm Vurno", "/x", false));
  EXPECT_FALSE(std::filesystem::exists(destino));
  // Off twice is still off.
  EXPECT_TRUE(app::poner_inicio_automatico(carpeta.ruta().string(), "com.brelmit.vurno", "Brelm Vurno", "/x", false));
}

}  // namespace
