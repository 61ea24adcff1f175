<?php
// Router for PHP's built-in web server, to try a published tree on this machine:
//
//   php -S 127.0.0.1:8080 -t <server tree> server/local.php   # base URL http://127.0.0.1:8080/
//
// It serves what the nginx configuration of server/README.md serves: files.xml, its signature
// files.xml.sig and the .bz2 files of the tree (never through a symbolic link below it, never a name that starts with a
// dot), and answers POSTs to "download.php" with server/download.php, confined to the tree.
// Everything else is 404. For the fault-injecting router of the tests see router.php.

declare(strict_types=1);

define('DOWNLOAD_NO_MAIN', true);
require __DIR__ . '/download.php';

function LocalMain(): void
{
    $root = realpath((string)$_SERVER['DOCUMENT_ROOT']);
    $relative = ltrim(rawurldecode((string)parse_url((string)$_SERVER['REQUEST_URI'], PHP_URL_PATH)), '/');
    if ($relative === 'download.php') {
        DownloadServe($root, 'DownloadStreamFile');
        return;
    }
    $isManifest = $relative === 'files.xml';
    $isSignature = $relative === 'files.xml.sig';
    $file = $root !== false && ($isManifest || $isSignature || str_ends_with($relative, '.bz2'))
        ? DownloadResolve($root, $relative) : null;
    if ($file === null) {
        DownloadTextReply(404, "Not found.\n");
        return;
    }
    header('Content-Type: ' . ($isManifest ? 'text/xml; charset=UTF-8' : 'application/octet-stream'));
    header('Content-Length: ' . filesize($file));
    readfile($file);
}

LocalMain();
