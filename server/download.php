<?php
// Batch download script of the update server.
//
// Request: a POST with the form field "files" holding the percent-encoded bzip2 compression
// of an item list: the items' paths (UTF-8, backslash-separated, relative to the tree) each
// followed by ".bz2", separated by "*".
//
// Reply: the items' .bz2 files, in item order, one directly after the other, streamed in
// 64 KiB pieces (memory use does not depend on file size). At the first item that cannot be
// supplied the reply ends with "Missing " and that item's name, and nothing after it. An
// item cannot be supplied when it does not name a regular file ending in ".bz2" inside the
// tree: empty names, NUL bytes, a leading "/" or "\", a drive letter, empty components and
// components that start with a dot (".", "..", dot files, which the server guide denies),
// and any name whose real path is not the name itself under the tree (a symbolic link
// anywhere below the tree) are refused as missing, so nothing outside the tree and nothing
// but the published streams is served, each under one name only.
//
// Bounded cost: the whole request is checked before anything is sent, and answered with 400
// and a short text when the field is absent or given twice (where PHP decodes the form
// itself, it keeps the last one instead), is not exactly one complete bzip2 stream (nothing
// after it, no second stream), decodes to more than DownloadMaxListBytes, holds more than
// DownloadMaxItems items or an item longer than DownloadMaxItemBytes, or names one item twice
// ("a\b.bz2" and "a/b.bz2" are one item). The list is decoded in pieces with that cap, so a
// small field that would decode to gigabytes costs no more than the cap; each distinct item
// is sent at most once, so the reply is never larger than the files listed. With the pool
// setting enable_post_data_reading off (as server/README.md configures it) the body is read
// from php://input in pieces and decoded to a temporary file, so a large field costs no
// memory either; with it on, PHP's own form decoding holds the field in memory first.
//
// The tree is the folder named by the server variable DOWNLOAD_ROOT (for example
// `fastcgi_param DOWNLOAD_ROOT /srv/updates;` in nginx), or else the folder of this script.
// Client headers cannot set that variable: they reach $_SERVER only as HTTP_* entries.

declare(strict_types=1);

const DownloadChunk = 65536;
// The longest decoded item list, the most items and the longest item accepted. The launcher's
// paths have at most 4095 bytes, and a batch of the launcher stays within these unless a game
// has 100,000 files of under 190 compressed bytes on average in one 18 MiB batch.
const DownloadMaxListBytes = 8 * 1024 * 1024;
const DownloadMaxItems = 100000;
const DownloadMaxItemBytes = 4095 + 4;

function DownloadTreeRoot(): string|false
{
    $configured = $_SERVER['DOWNLOAD_ROOT'] ?? '';
    return realpath(is_string($configured) && $configured !== '' ? $configured : __DIR__);
}

// Whether `$tail` (the last bytes of a field) ends like a complete bzip2 stream: the 48-bit
// end-of-stream marker, the 32-bit stream CRC, then fewer than eight zero bits of padding.
function DownloadStreamEnds(string $tail): bool
{
    if (strlen($tail) < 11) {
        return false;
    }
    $bits = '';
    foreach (str_split(substr($tail, -11)) as $byte) {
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

// Counts the bzip2 end-of-stream markers (the 48-bit pattern 0x177245385090 at any bit
// offset) in bytes fed to it in pieces. One whole stream holds exactly one, at its end; a
// second stream or a cut and restarted one holds more. (Compressed data can hold the pattern
// by chance, at odds of about one in 2^48 per bit: such a field is refused, never misread.)
final class TEndMarkers
{
    public int $count = 0;
    private string $carry = '';
    /** @var array<int, array{string, int, int}> per bit shift: inner bytes, first and last byte */
    private array $shapes = [];

    public function __construct()
    {
        for ($shift = 0; $shift < 8; ++$shift) {
            $window = 0x177245385090 << (8 - $shift);  // 56 bits, the marker from bit $shift
            $bytes = '';
            for ($k = 6; $k >= 0; --$k) {
                $bytes .= chr(($window >> (8 * $k)) & 0xFF);
            }
            $this->shapes[$shift] = $shift === 0
                ? [substr($bytes, 0, 6), 0, 0]
                : [substr($bytes, 1, 5), ord($bytes[0]), ord($bytes[6])];
        }
    }

    // `$final` for the last piece. A marker spans at most seven bytes, so the last six bytes of
    // a piece wait for the next one.
    public function Feed(string $bytes, bool $final): void
    {
        $buffer = $this->carry . $bytes;
        $limit = $final ? strlen($buffer) : max(0, strlen($buffer) - 6);
        foreach ($this->shapes as $shift => [$inner, $first, $last]) {
            $lowMask = (1 << (8 - $shift)) - 1;
            for ($at = strpos($buffer, $inner); $at !== false; $at = strpos($buffer, $inner, $at + 1)) {
                $start = $shift === 0 ? $at : $at - 1;
                if ($start < 0 || $start >= $limit) {
                    continue;
                }
                if ($shift > 0 && !(isset($buffer[$start + 6])
                    && (ord($buffer[$start]) & $lowMask) === $first
                    && (ord($buffer[$start + 6]) & ~$lowMask & 0xFF) === $last)) {
                    continue;
                }
                ++$this->count;
            }
        }
        $this->carry = substr($buffer, $limit);
    }
}

// A request the script refuses with 400.
final class TBadRequest extends Exception
{
}

// Writes the decoded field to `$out` and feeds it to `$markers`; returns its last 11 bytes.
// $_POST holds it when PHP decodes forms itself; otherwise the raw body is decoded here in
// pieces. Raises TBadRequest when there is no field "files" or more than one.
function DownloadCopyField($out, TEndMarkers $markers): string
{
    $tail = '';
    $write = function (string $bytes) use ($out, $markers, &$tail): void {
        if ($bytes === '') {
            return;
        }
        if (fwrite($out, $bytes) !== strlen($bytes)) {
            throw new RuntimeException('The request cannot be stored.');
        }
        $markers->Feed($bytes, false);
        $tail = substr($tail . $bytes, -11);
    };
    if (ini_get('enable_post_data_reading')) {
        $field = $_POST['files'] ?? null;
        if (!is_string($field)) {
            throw new TBadRequest();
        }
        $write($field);
        unset($_POST['files']);
    } else {
        DownloadDecodeForm($write);
    }
    $markers->Feed('', true);
    return $tail;
}

// Decodes the form body on php://input and hands the value of its field "files" to
// `$write` in pieces ("+" is a blank, "%XX" a byte, as PHP's form decoding reads them).
function DownloadDecodeForm(callable $write): void
{
    $type = strtolower(trim(explode(';', (string)($_SERVER['CONTENT_TYPE'] ?? ''))[0]));
    if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST' || $type !== 'application/x-www-form-urlencoded') {
        throw new TBadRequest();
    }
    $input = fopen('php://input', 'rb');
    if ($input === false) {
        throw new TBadRequest();
    }
    $found = 0;
    $inValue = false;
    $isFiles = false;
    $name = '';
    $pending = '';  // an escape cut by the end of a piece
    while (!feof($input)) {
        $piece = fread($input, DownloadChunk);
        if ($piece === false || $piece === '') {
            break;
        }
        $at = 0;
        $length = strlen($piece);
        while ($at < $length) {
            if (!$inValue) {
                $stop = strcspn($piece, '=&', $at);
                $name .= substr($piece, $at, $stop);
                $at += $stop;
                if (strlen($name) > 64) {
                    $name = substr($name, 0, 65);  // no field of ours has such a name
                }
                if ($at >= $length) {
                    break;
                }
                if ($piece[$at] === '=') {
                    $isFiles = urldecode($name) === 'files';
                    $found += $isFiles ? 1 : 0;
                    $inValue = true;
                }
                $name = '';
                ++$at;
                continue;
            }
            $stop = strcspn($piece, '&', $at);
            if ($isFiles) {
                $value = $pending . substr($piece, $at, $stop);
                $pending = '';
                $cut = strrpos(substr($value, -2), '%');
                if ($at + $stop >= $length && $cut !== false) {
                    $cutAt = strlen($value) - min(2, strlen($value)) + $cut;
                    $pending = substr($value, $cutAt);
                    $value = substr($value, 0, $cutAt);
                }
                $write(urldecode($value));
            }
            $at += $stop;
            if ($at < $length) {  // the "&" that ends the value
                if ($isFiles) {
                    $write(urldecode($pending));
                    $pending = '';
                }
                $inValue = false;
                $isFiles = false;
                ++$at;
            }
        }
    }
    fclose($input);
    if ($isFiles) {
        $write(urldecode($pending));
    }
    if ($found !== 1) {
        throw new TBadRequest();
    }
}

// Stores the decoded field in a new temporary file and returns its path, which the caller
// removes. Raises TBadRequest when the field is absent, given twice, or not exactly one
// complete bzip2 stream as far as its bytes tell (the decoding checks the rest).
function DownloadStoreField(): string
{
    $path = tempnam(sys_get_temp_dir(), 'download-');
    if ($path === false) {
        throw new RuntimeException('No temporary file.');
    }
    try {
        $out = fopen($path, 'wb');
        if ($out === false) {
            throw new RuntimeException('No temporary file.');
        }
        $markers = new TEndMarkers();
        try {
            $tail = DownloadCopyField($out, $markers);
        } finally {
            fclose($out);
        }
        if ($markers->count !== 1 || !DownloadStreamEnds($tail)) {
            throw new TBadRequest();
        }
    } catch (Throwable $error) {
        unlink($path);
        throw $error;
    }
    return $path;
}

// Decodes the stored field `$path` in pieces and calls `$visit(name)` for each item in order
// until it returns false. Raises TBadRequest when the stream does not decode, decodes to
// more than DownloadMaxListBytes, or holds an item longer than DownloadMaxItemBytes; only a
// piece and one item are held at a time.
function DownloadEachItem(string $path, callable $visit): void
{
    $stream = @bzopen($path, 'r');
    if ($stream === false) {
        throw new TBadRequest();
    }
    try {
        $decoded = 0;
        $item = '';
        for (;;) {
            $piece = @bzread($stream, DownloadChunk);
            if ($piece === false) {
                throw new TBadRequest();
            }
            if ($piece === '') {
                break;
            }
            $decoded += strlen($piece);
            if ($decoded > DownloadMaxListBytes) {
                throw new TBadRequest();
            }
            $at = 0;
            while (($end = strpos($piece, '*', $at)) !== false) {
                $item .= substr($piece, $at, $end - $at);
                if (strlen($item) > DownloadMaxItemBytes) {
                    throw new TBadRequest();
                }
                if (!$visit($item)) {
                    return;
                }
                $item = '';
                $at = $end + 1;
            }
            $item .= substr($piece, $at);
            if (strlen($item) > DownloadMaxItemBytes) {
                throw new TBadRequest();
            }
        }
        if (bzerrno($stream) !== 0) {
            throw new TBadRequest();
        }
        $visit($item);
    } finally {
        bzclose($stream);
    }
}

// The index of the first item that cannot be supplied (the count of items when every one
// can), after a pass over the whole list. Raises TBadRequest for everything
// DownloadEachItem refuses, for more than DownloadMaxItems items, and for one item twice.
function DownloadCheckItems(string $root, string $path): int
{
    $count = 0;
    $firstMissing = -1;
    $seen = [];  // 64-bit hashes of the items' names with "/" for "\", as keys
    DownloadEachItem($path, function (string $name) use ($root, &$count, &$firstMissing, &$seen): bool {
        if (++$count > DownloadMaxItems) {
            throw new TBadRequest();
        }
        $key = unpack('q', hash('xxh64', str_replace('\\', '/', $name), true))[1];
        if (isset($seen[$key])) {
            throw new TBadRequest();
        }
        $seen[$key] = true;
        if ($firstMissing < 0 && DownloadResolveItem($root, $name) === null) {
            $firstMissing = $count - 1;
        }
        return true;
    });
    return $firstMissing < 0 ? $count : $firstMissing;
}

// The real path of the regular file that `$name` names inside `$root`, or null when the
// name is unsafe or its real path is not the name itself under the tree (it leaves the
// tree, or passes a symbolic link).
function DownloadResolve(string $root, string $name): ?string
{
    if ($name === '' || str_contains($name, "\0")) {
        return null;
    }
    $relative = str_replace('\\', '/', $name);
    if ($relative[0] === '/' || preg_match('/^[A-Za-z]:/', $relative)) {
        return null;
    }
    foreach (explode('/', $relative) as $part) {
        if ($part === '' || $part[0] === '.') {  // also "." and "..": no second name, no way out
            return null;
        }
    }
    $expected = rtrim($root, '/') . '/' . $relative;
    $real = realpath($expected);
    if ($real !== $expected || !is_file($real)) {
        return null;
    }
    return $real;
}

// The published stream an item names: a regular ".bz2" file that DownloadResolve finds.
function DownloadResolveItem(string $root, string $name): ?string
{
    return str_ends_with($name, '.bz2') ? DownloadResolve($root, $name) : null;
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

function DownloadTextReply(int $status, string $text): void
{
    http_response_code($status);
    header('Content-Type: text/plain; charset=UTF-8');
    echo $text;
}

// Answers one batch request. `$send` streams one resolved file and returns false when it
// could not start; the router of the test server passes its own to inject faults. The list
// is decoded twice: once to check it whole, then to send what it names.
function DownloadServe(string|false $root, callable $send): void
{
    if ($root === false) {
        DownloadTextReply(500, "The download tree does not exist.\n");
        return;
    }
    $path = null;
    try {
        try {
            $path = DownloadStoreField();
            $supplied = DownloadCheckItems($root, $path);
        } catch (TBadRequest) {
            DownloadTextReply(400, "Bad request: the form field \"files\" must hold one " .
                "bzip2-compressed list of distinct items, within the server's limits.\n");
            return;
        }
        header('Content-Type: application/octet-stream');
        $index = 0;
        DownloadEachItem($path, function (string $name) use ($root, $send, $supplied, &$index): bool {
            $file = $index++ < $supplied ? DownloadResolveItem($root, $name) : null;
            if ($file === null || !$send($file)) {
                echo 'Missing ' . $name;
                return false;
            }
            return true;
        });
    } finally {
        if ($path !== null) {
            unlink($path);
        }
    }
}

if (!defined('DOWNLOAD_NO_MAIN')) {
    DownloadServe(DownloadTreeRoot(), 'DownloadStreamFile');
}
