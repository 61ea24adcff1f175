/*
 * Writes a php-fpm pool and an nginx server block as text and has TNginxPhpFpm run both. The pool
 * is started before nginx, and the two meet at the FastCGI socket. A request for /download.php
 * goes through that socket to PHP, while other paths are served as files from docRoot or answered
 * with 404.
 */
#include "tests/support/HttpsServer.h"

#include <unistd.h>

#include "tests/support/TestSupport.h"

#ifndef LAUNCHER_SOURCE_DIR
#error "LAUNCHER_SOURCE_DIR must name the source tree (set by tests/support/CMakeLists.txt)"
#endif

THttpsServer::THttpsServer(const std::filesystem::path& docRoot,
                           const HttpsServerOptions& options) {
  FPrograms.MakeCertificate(options.certificateHost);
  const std::filesystem::path& dir = FPrograms.Dir();

  std::string pool = "[launcher]\n";
  // Started as root, php-fpm refuses a pool that names no user.
  if (geteuid() == 0) pool += "user = root\ngroup = root\n";
  pool += "listen = " + FPrograms.Socket() + "\n";
  pool += "pm = static\npm.max_children = 2\ncatch_workers_output = yes\n";
  // TNginxPhpFpm::Log reads this file by name, so the two names must agree.
  pool += "php_admin_value[error_log] = " + (dir / "php-error.log").string() + "\n";
  pool += "php_admin_flag[log_errors] = on\n";
  for (const auto& [name, value] : options.phpSettings) {
    pool += "php_admin_value[" + name + "] = " + value + "\n";
  }
  FPrograms.StartPhpFpm(pool);

  const std::string root = std::filesystem::absolute(docRoot).string();
  const auto server = [&](int port) {
    std::string conf = "  server {\n";
    conf += "    listen 127.0.0.1:" + std::to_string(port) + " ssl http2;\n";
    conf += "    ssl_certificate " + FPrograms.CertFile() + ";\n";
    conf += "    ssl_certificate_key " + FPrograms.KeyFile() + ";\n";
    conf += "    root " + root + ";\n";
    // An exact location wins over the "/" prefix, so the ping is answered without looking for a
    // file.
    conf += "    location = /.fixture-ping { return 200 \"" + FPrograms.Token() + "\"; }\n";
    conf += "    location = /download.php {\n";
    conf += "      fastcgi_pass unix:" + FPrograms.Socket() + ";\n";
    // Without buffering, nginx passes the script's output on as it arrives instead of collecting
    // it first.
    conf += "      fastcgi_buffering off;\n";
    conf += "      fastcgi_param SCRIPT_FILENAME " + std::string(LAUNCHER_SOURCE_DIR) +
            "/server/download.php;\n";
    // $document_root expands to the root line above, so the script is handed the same tree that
    // nginx serves.
    conf += "      fastcgi_param DOWNLOAD_ROOT $document_root;\n";
    // No fastcgi_params file is included, so the script sees just the request parameters listed
    // here and the two above.
    for (const char* param : {"REQUEST_METHOD $request_method", "CONTENT_TYPE $content_type",
                              "CONTENT_LENGTH $content_length", "QUERY_STRING $query_string",
                              "REQUEST_URI $request_uri", "SERVER_PROTOCOL $server_protocol",
                              "REMOTE_ADDR $remote_addr", "HTTPS on"}) {
      conf += std::string("      fastcgi_param ") + param + ";\n";
    }
    return conf + "    }\n    location / { try_files $uri =404; }\n  }\n";
  };
  FPrograms.StartNginx(
      server, 1,
      "  access_log " + (dir / "nginx-access.log").string() +
          ";\n  types { text/xml xml; }\n  default_type application/octet-stream;\n");
}
