<?php
// Batch download script of the update server.
//
// Request: a POST with the form field "files" holding the percent-encoded bzip2 compression
// of an item list: the items' paths (UTF-8, backslash-separated, relative to the tree) each
// followed by ".bz2", separated by "*". PHP's form decoding undoes the percent-encoding.
//
// Reply: the items' .bz2 files, in item order, one directly after the other, streamed in
// 64 KiB pieces (memory use does not depend on file size). At the first item that cannot be
// supplied the reply ends with "Missing " and that item's name, and nothing after it. An
// item cannot be supplied when it does not name a regular file ending in ".bz2" inside the
// tree: empty names, NUL bytes, a leading "/" or "\", a drive letter, ".." components and
// anything whose resolved path (symbolic links followed) lies outside the tree are refused
// as missing, so nothing outside the tree and nothing but the published streams is served.
// A field that is absent or does not decompress is answered with 400 and a short text.
//
// The tree is the folder named by the server variable DOWNLOAD_ROOT (for example
// `fastcgi_param DOWNLOAD_ROOT /srv/updates;` in nginx), or else the folder of this script.
// Client headers cannot set that variable: they reach $_SERVER only as HTTP_* entries.

declare(strict_types=1);

const DownloadChunk = 65536;
// The longest item list accepted once decompressed; a bigger one is refused as malformed
// rather than held in memory.
const DownloadMaxListBytes = 16 * 1024 * 1024;

function DownloadTreeRoot(): string|false
{
    $configured = $_SERVER['DOWNLOAD_ROOT'] ?? '';
    return realpath(is_string($configured) && $configured !== '' ? $configured : __DIR__);
}

// Whether `$bz2` ends like a complete bzip2 stream: the 48-bit end-of-stream marker, the
// 32-bit stream CRC, then fewer than eight zero bits of padding. PHP's decompression filter
// yields what it has and no error for a stream that was cut short, so this is checked apart.
function DownloadStreamComplete(string $bz2): bool
{
    if (strlen($bz2) < 14) {  // the shortest stream: the header and the end of an empty one
        return false;
    }
    $bits = '';
    foreach (str_split(substr($bz2, -11)) as $byte) {
        $bits .= sprintf('%08b', ord($byte));
    }
    $marker = sprintf('%048b', 0x177245385090);
    for ($padding = 0; $padding < 8; ++$padding) {
        if (substr($bits, 8 - $padding, 48) === $marker
            && substr($bits, 88 - $padding) === str_repeat('0', $padding)) {
            return true;
        }
    }
    return false;
}

// The decompressed item list split at "*", or null when the field is absent, is not one
// complete bzip2 stream or decompresses to more than DownloadMaxListBytes.
function DownloadItemNames(?string $field): ?array
{
    if ($field === null || !DownloadStreamComplete($field)) {
        return null;
    }
    $input = fopen('php://temp', 'w+b');
    fwrite($input, $field);
    rewind($input);
    $failed = false;
    set_error_handler(function () use (&$failed): bool {
        $failed = true;
        return true;
    });
    try {
        $list = '';
        if (stream_filter_append($input, 'bzip2.decompress', STREAM_FILTER_READ) === false) {
            $failed = true;
        }
        while (!$failed && !feof($input)) {
            $piece = fread($input, DownloadChunk);
            if ($piece === false) {
                $failed = true;
            } elseif ($piece === '') {
                break;
            } elseif (strlen($list) + strlen($piece) > DownloadMaxListBytes) {
                $failed = true;
            } else {
                $list .= $piece;
            }
        }
    } finally {
        restore_error_handler();
        fclose($input);
    }
    if ($failed) {
        return null;
    }
    return explode('*', $list);
}

// The real path of the regular file that `$name` names inside `$root`, or null when the
// name is unsafe, leaves the tree (also through a symbolic link) or names no regular file.
function DownloadResolve(string $root, string $name): ?string
{
    if ($name === '' || str_contains($name, "\0")) {
        return null;
    }
    $relative = str_replace('\\', '/', $name);
    if ($relative[0] === '/' || preg_match('/^[A-Za-z]:/', $relative)) {
        return null;
    }
    if (in_array('..', explode('/', $relative), true)) {
        return null;
    }
    $real = realpath($root . '/' . $relative);
    $inside = rtrim($root, '/') . '/';
    if ($real === false || !str_starts_with($real, $inside) || !is_file($real)) {
        return null;
    }
    return $real;
}

// Streams one file; false when it cannot be opened (nothing has been sent then).
function DownloadStreamFile(string $file): bool
{
    $handle = @fopen($file, 'rb');
    if ($handle === false) {
        return false;
    }
    while (!feof($handle)) {
        $piece = fread($handle, DownloadChunk);
        if ($piece === false || $piece === '') {
            break;
        }
        echo $piece;
        flush();
    }
    fclose($handle);
    return true;
}

// Answers one batch request. `$send` streams one resolved file and returns false when it
// could not start; the router of the test server passes its own to inject faults.
function DownloadServe(string|false $root, ?string $field, callable $send): void
{
    if ($root === false) {
        http_response_code(500);
        header('Content-Type: text/plain; charset=UTF-8');
        echo "The download tree does not exist.\n";
        return;
    }
    $names = DownloadItemNames($field);
    if ($names === null) {
        http_response_code(400);
        header('Content-Type: text/plain; charset=UTF-8');
        echo "Bad request: the form field \"files\" must hold a bzip2-compressed item list.\n";
        return;
    }
    header('Content-Type: application/octet-stream');
    foreach ($names as $name) {
        $file = str_ends_with($name, '.bz2') ? DownloadResolve($root, $name) : null;
        if ($file === null || !$send($file)) {
            echo 'Missing ' . $name;
            return;
        }
    }
}

if (!defined('DOWNLOAD_NO_MAIN')) {
    set_time_limit(0);
    $field = $_POST['files'] ?? null;
    DownloadServe(DownloadTreeRoot(), is_string($field) ? $field : null, 'DownloadStreamFile');
}
