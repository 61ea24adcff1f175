<?php
// Router for PHP's built-in web server, for tests and the demo:
//
//   php -S 127.0.0.1:PORT -t <published tree> server/router.php
//
// It serves a published tree (files.xml and the .bz2 files at their paths) and answers
// POSTs to "download.php" with server/download.php, confined to that tree. A base URL of
// http://127.0.0.1:PORT/ gets faithful replies; a base URL with a fault prefix,
// http://127.0.0.1:PORT/fault/<fault>/, gets the same tree with a fault injected into the
// replies made under it. <fault> is [once-|<K>x-][<target>-]<kind>, or several of them
// joined by "+" (fault/2x-file-cut-5000+no-range/); of several that hit one reply the first
// one listed acts.
//
// kind:
//   text       200 with a short plain text instead of the data (not bzip2, not "Missing");
//              text-K lets a batch reply carry its first K items and then the text
//   404        an HTTP 404 status with an HTML page as the body; 429 and 502 likewise, as a
//              server that is busy or a gateway whose upstream failed sends them
//   cut-N      the full Content-Length is announced, then the connection is closed after N
//              bytes of the body
//   corrupt    the body's byte at offset 10 (past the bzip2 stream and block headers) is
//              inverted; corrupt-K inverts the byte at offset K instead; a body no longer
//              than the offset gets its last byte inverted. The length stays right.
//   wrong      every .bz2 stream is replaced by a valid bzip2 stream of different content
//              (the first byte of the content inverted, or one byte added to empty content),
//              so it decompresses but fails its MD5 check; files.xml is left unchanged
//   no-length  no Content-Length header; the end of the body is the closing of the
//              connection (replies of download.php never carry one, so they are unchanged)
//   slow       the body trickles: 256 bytes every 100 ms; slow-N sends N bytes every 100 ms
//   no-range   a Range header is ignored: the whole file with 200, as PHP's built-in server
//              does for routed files (it never acts on a reply by itself)
//
// target (without one the fault hits every reply):
//   manifest   only files.xml
//   file       only the single-file GETs of .bz2 files
//   batch      only the replies of download.php
//
// once: only the first reply that the fault would hit gets it; every later one under the
// same prefix is faithful (a retry that succeeds). <K>x: the same for the first K replies.
// The server remembers this in the folder named by the environment variable
// UPDATE_SERVER_STATE, or else in the system's temporary folder, per document root.
//
// Without no-range, a GET of a .bz2 file with "Range: bytes=S-" is answered as nginx answers
// it: 206 with the bytes from S on and their Content-Range (416 when S lies past the end);
// faults then act on that part. Other forms of Range are ignored.
//
// Examples: fault/batch-corrupt/ (manifest and single files intact, batches damaged),
// fault/once-batch-text-2/ (the first batch breaks off after two items, its retry works),
// fault/manifest-no-length/.
//
// Replies of download.php under cut-N, corrupt and slow are produced in full first, so that
// they carry a Content-Length and a cut is visible to the client as a short body; `wrong`
// holds each stream in memory. Keep the files used with these faults small. Without a
// fault, download.php streams.
//
// With the environment variable UPDATE_SERVER_LOG_REQUESTS set to 1, every request's method
// and target go to the server's log as "request: <METHOD> <target>", followed by
// " range=<Range header>" when the request has one and " length=<Content-Length>" when it
// has a body, so that a test can count and inspect the requests a client made.
//
// "/.fixture-ping" answers with the environment variable UPDATE_SERVER_TOKEN, so that a test
// fixture can tell its own server from another one that took the same port.

declare(strict_types=1);

define('DOWNLOAD_NO_MAIN', true);
require __DIR__ . '/download.php';

const RouterChunk = 65536;

final class TFault
{
    public string $kind = '';
    public int $argument = 0;
    public bool $hasArgument = false;
    public ?string $target = null;  // "manifest", "file", "batch"; null for every reply
    public int $times = 0;          // how many replies it hits; 0 for every one
    public string $text = '';       // as written in the prefix

    // Null for a prefix that names no known fault.
    public static function Parse(string $text): ?TFault
    {
        $pattern = '/^(?:once-|(\d{1,3})x-)?(?:(manifest|file|batch)-)?' .
            '(text|404|429|502|cut|corrupt|wrong|no-length|no-range|slow)(?:-(\d{1,12}))?$/';
        if (!preg_match($pattern, $text, $m)) {
            return null;
        }
        [, $times, $target, $kind] = $m;
        $argument = $m[4] ?? '';
        $fault = new TFault();
        $fault->text = $text;
        $fault->times = str_starts_with($text, 'once-') ? 1 : (int)$times;
        if ($times !== '' && $fault->times === 0) {
            return null;
        }
        $fault->target = $target !== '' ? $target : null;
        $fault->kind = $kind;
        $fault->hasArgument = $argument !== '';
        if ($fault->hasArgument && !in_array($fault->kind, ['text', 'cut', 'corrupt', 'slow'], true)) {
            return null;
        }
        if ($fault->kind === 'cut' && !$fault->hasArgument) {
            return null;
        }
        $defaults = ['corrupt' => 10, 'slow' => 256];
        $fault->argument = $fault->hasArgument ? (int)$argument : ($defaults[$fault->kind] ?? 0);
        if ($fault->kind === 'slow' && $fault->argument === 0) {
            return null;
        }
        return $fault;
    }

    // Whether this fault hits a reply to `$target`; a counted fault is used up by the first
    // `times` replies it hits.
    public function Hits(string $target, string $prefix, string $root): bool
    {
        if ($this->target !== null && $this->target !== $target) {
            return false;
        }
        if ($this->times === 0) {
            return true;
        }
        $state = (string)getenv('UPDATE_SERVER_STATE');
        if ($state === '') {
            $state = sys_get_temp_dir() . '/update-router-' . md5($root);
            @mkdir($state, 0700);
        }
        // Creating a marker is atomic: of two requests only one finds it absent.
        for ($hit = 1; $hit <= $this->times; ++$hit) {
            $name = $state . '/once-' . bin2hex($prefix . '/' . $this->text) . '-' . $hit;
            $marker = @fopen($name, 'x');
            if ($marker !== false) {
                fclose($marker);
                return true;
            }
        }
        return false;
    }
}

// Writes one reply body through the fault. Begin() sends the status and headers; Write()
// may be called any number of times; a cut ends the script once its byte count is reached.
final class TFaultyReply
{
    private int $sent = 0;

    public function __construct(private ?TFault $fault)
    {
    }

    public function Begin(string $contentType, ?int $length): void
    {
        header('Content-Type: ' . $contentType);
        if ($length !== null && $this->fault?->kind !== 'no-length') {
            header('Content-Length: ' . $length);
        }
        if ($this->fault?->kind === 'corrupt' && $length !== null && $length > 0) {
            // A body no longer than the offset has its last byte inverted.
            $this->fault->argument = min($this->fault->argument, $length - 1);
        }
    }

    public function Write(string $bytes): void
    {
        $kind = $this->fault?->kind;
        if ($kind === 'corrupt') {
            $at = $this->fault->argument - $this->sent;
            if ($at >= 0 && $at < strlen($bytes)) {
                $bytes[$at] = chr(ord($bytes[$at]) ^ 0xFF);
            }
        }
        if ($kind === 'cut' && $this->sent + strlen($bytes) >= $this->fault->argument) {
            echo substr($bytes, 0, $this->fault->argument - $this->sent);
            self::Flush();
            exit;
        }
        if ($kind === 'slow') {
            foreach (str_split($bytes, $this->fault->argument) as $piece) {
                echo $piece;
                self::Flush();
                usleep(100000);
            }
        } else {
            echo $bytes;
            self::Flush();
        }
        $this->sent += strlen($bytes);
    }

    public static function Flush(): void
    {
        while (ob_get_level() > 0) {
            ob_end_flush();
        }
        flush();
    }
}

function RouterTextReply(int $status, string $contentType, string $body): void
{
    http_response_code($status);
    header('Content-Type: ' . $contentType);
    header('Content-Length: ' . strlen($body));
    echo $body;
}

// An error page as an HTTP server or gateway sends it with `$status`.
function RouterErrorPage(int $status): void
{
    $reason = [429 => 'Too Many Requests', 502 => 'Bad Gateway'][$status];
    RouterTextReply($status, 'text/html; charset=UTF-8',
        "<html>\r\n<head><title>$status $reason</title></head>\r\n<body>\r\n" .
        "<center><h1>$status $reason</h1></center>\r\n</body>\r\n</html>\r\n");
}

function RouterNotFound(string $path): void
{
    $name = htmlspecialchars($path, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');
    RouterTextReply(404, 'text/html; charset=UTF-8',
        "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n" .
        "<body><h1>Not Found</h1><p>The requested URL $name was not found on this server.</p>" .
        "</body></html>\n");
}

// A valid bzip2 stream of content that differs from what `$bz2` holds.
function RouterWrongStream(string $bz2): string
{
    $content = bzdecompress($bz2);
    if (!is_string($content)) {
        $content = '';
    }
    if ($content === '') {
        $content = "\0";
    } else {
        $content[0] = chr(ord($content[0]) ^ 0xFF);
    }
    return bzcompress($content, 9);
}

// The first byte that a "Range: bytes=S-" header asks for, or null for none (or a form the
// launcher never sends).
function RouterRangeStart(): ?int
{
    $range = $_SERVER['HTTP_RANGE'] ?? '';
    if (!is_string($range) || !preg_match('/^bytes=(\d{1,15})-$/', $range, $m)) {
        return null;
    }
    return (int)$m[1];
}

// Sends one file of the tree through the fault; a Range request gets the part it asks for
// unless `$honourRange` is false.
function RouterSendFile(string $file, ?TFault $fault, bool $honourRange): void
{
    $isStream = str_ends_with($file, '.bz2');
    if ($fault?->kind === 'wrong' && $isStream) {
        $body = RouterWrongStream((string)file_get_contents($file));
        $reply = new TFaultyReply(null);
        $reply->Begin('application/octet-stream', strlen($body));
        $reply->Write($body);
        return;
    }
    $handle = fopen($file, 'rb');
    if ($handle === false) {
        RouterNotFound(basename($file));
        return;
    }
    $size = (int)fstat($handle)['size'];
    $start = $isStream && $honourRange ? RouterRangeStart() : null;
    if ($start !== null && $start >= $size) {
        fclose($handle);
        http_response_code(416);
        header("Content-Range: bytes */$size");
        header('Content-Length: 0');
        return;
    }
    if ($start !== null) {
        http_response_code(206);
        header('Content-Range: bytes ' . $start . '-' . ($size - 1) . '/' . $size);
        fseek($handle, $start);
        $size -= $start;
    }
    $reply = new TFaultyReply($fault);
    $reply->Begin($isStream ? 'application/octet-stream' : 'text/xml; charset=UTF-8', $size);
    while (!feof($handle)) {
        $chunk = fread($handle, RouterChunk);
        if ($chunk === false || $chunk === '') {
            break;
        }
        $reply->Write($chunk);
    }
    fclose($handle);
}

const RouterBusyText = "The update server is busy. Please try again later.\n";

function RouterBatch(string $root, ?TFault $fault): void
{
    if ($fault === null || $fault->kind === 'no-length') {
        DownloadServe($root, 'DownloadStreamFile');
        return;
    }
    if ($fault->kind === 'text') {
        // The first K items, then the text in place of the next one and nothing after it.
        $left = $fault->argument;
        DownloadServe($root, function (string $file) use (&$left): bool {
            if ($left-- <= 0) {
                echo RouterBusyText;
                exit;
            }
            return DownloadStreamFile($file);
        });
        return;
    }
    // Whole files, without the flush of DownloadStreamFile, which would send the headers.
    $wrong = $fault->kind === 'wrong';
    $sendWhole = function (string $file) use ($wrong): bool {
        $bz2 = @file_get_contents($file);
        if ($bz2 === false) {
            return false;
        }
        echo $wrong ? RouterWrongStream($bz2) : $bz2;
        return true;
    };
    if ($wrong) {
        DownloadServe($root, $sendWhole);
        return;
    }
    // cut, corrupt, slow: produce the whole reply first so that it can carry its length.
    ob_start();
    DownloadServe($root, $sendWhole);
    $body = (string)ob_get_clean();
    if (http_response_code() !== 200) {
        echo $body;
        return;
    }
    $reply = new TFaultyReply($fault);
    $reply->Begin('application/octet-stream', strlen($body));
    $reply->Write($body);
}

function RouterMain(): void
{
    $root = realpath((string)$_SERVER['DOCUMENT_ROOT']);
    $rawPath = (string)parse_url((string)$_SERVER['REQUEST_URI'], PHP_URL_PATH);
    if (getenv('UPDATE_SERVER_LOG_REQUESTS') === '1') {
        $range = $_SERVER['HTTP_RANGE'] ?? null;
        $length = $_SERVER['CONTENT_LENGTH'] ?? null;
        error_log('request: ' . $_SERVER['REQUEST_METHOD'] . ' ' . $_SERVER['REQUEST_URI'] .
            (is_string($range) ? ' range=' . $range : '') .
            (is_string($length) && $length !== '' ? ' length=' . $length : ''));
    }
    if ($root === false) {
        RouterTextReply(500, 'text/plain; charset=UTF-8', "The document root does not exist.\n");
        return;
    }
    if ($rawPath === '/.fixture-ping') {
        RouterTextReply(200, 'text/plain; charset=UTF-8', (string)getenv('UPDATE_SERVER_TOKEN'));
        return;
    }

    $faults = [];
    $prefix = '';
    $rest = ltrim($rawPath, '/');
    if (preg_match('#^fault/([^/]*)/(.*)$#s', $rest, $m)) {
        [, $prefix, $rest] = $m;
        foreach (explode('+', $prefix) as $text) {
            $parsed = TFault::Parse($text);
            if ($parsed === null) {
                RouterTextReply(400, 'text/plain; charset=UTF-8', "Unknown fault \"$prefix\".\n");
                return;
            }
            $faults[] = $parsed;
        }
    }
    $relative = rawurldecode($rest);
    $target = match ($relative) {
        'files.xml' => 'manifest',
        'download.php' => 'batch',
        default => 'file',
    };
    $fault = null;
    $honourRange = true;
    // A counted fault is used up only by the replies it acts on.
    foreach ($faults as $candidate) {
        if ($candidate->kind === 'no-range') {
            $honourRange = $honourRange && !$candidate->Hits($target, $prefix, $root);
        } elseif ($fault === null && $candidate->Hits($target, $prefix, $root)) {
            $fault = $candidate;
        }
    }

    // text-K on a batch is handled by RouterBatch; every other text replaces the whole reply.
    if ($fault?->kind === 'text' && !($target === 'batch' && $fault->hasArgument)) {
        RouterTextReply(200, 'text/plain; charset=UTF-8', RouterBusyText);
        return;
    }
    if ($fault?->kind === '404') {
        RouterNotFound('/' . $rest);
        return;
    }
    if ($fault?->kind === '429' || $fault?->kind === '502') {
        RouterErrorPage((int)$fault->kind);
        return;
    }

    if ($target === 'batch') {
        RouterBatch($root, $fault);
        return;
    }
    $file = DownloadResolve($root, $relative);
    if ($file === null) {
        RouterNotFound('/' . $rest);
        return;
    }
    RouterSendFile($file, $fault, $honourRange);
}

RouterMain();
