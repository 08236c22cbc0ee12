#pragma once
// Name look-ups that stay on this machine: `prueba` runs in a forked child
// with mount and network namespaces of its own, where /etc/hosts holds
// `hosts` and names are looked up there alone, or there and then on the
// one name server on the child's 127.0.0.1:53: `Mudo` takes every query and
// answers none, `Fallido` answers every query with a server failure
// (SERVFAIL), which the resolver reports as EAI_AGAIN. Nothing leaves the
// child.
#include <functional>
#include <optional>
#include <string>

namespace prueba {

// What `prueba` returned, or nothing when this machine cannot make the
// namespaces (not root, no mount or network namespaces).
enum class Dns { Ninguno, Mudo, Fallido };
std::optional<std::string> en_hijo_aislado(const std::string& hosts, Dns dns,
                                           const std::function<std::string()>& prueba);

}  // namespace prueba
