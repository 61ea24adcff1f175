#pragma once
// Makes or refreshes a server tree from a game folder: one .bz2 per file at the file's path
// (folders as folders: "Data\My File.txt" becomes <tree>/Data/My File.txt.bz2, which is where
// a GET of the escaped path and download.php both look), then files.xml, then the cache.
//
// Nothing is half-published: the .bz2 files are written under temporary names on every core
// and moved into place only when all of them succeeded; files.xml is replaced last, in one
// rename. A file whose size and modification time match the cache, and whose .bz2 is still
// there with the size files.xml gives, is not compressed again (unless `force`); publishing
// into a fresh folder with `previousTree` takes such files' .bz2 from that tree.
//
// Stamps: a file's stamp is its modification time in seconds since the epoch, as a double.
// Clients skip a file in a quick check when its stamp is not above the newest one they
// fetched, so a file whose content changed gets a stamp above every stamp this tree ever
// issued (files.xml keeps the highest), even when its modification time went backwards (a
// restored or copied older file); a file whose content did not change keeps its stamp. The
// previous stamps come from the target's files.xml, or from `previousTree`'s.
//
// Every entry carries the SHA-256 of its file, and the root a version above every version the
// previous files.xml carried and at least the publish's time in seconds since the epoch, so
// that it grows even into a fresh folder published without `previousTree`. With
// `signingKeys`, files.xml.sig is written right after files.xml (ManifestSigner.h).

#include <string>
#include <vector>

struct PublishOptions {
  std::string gameFolder;
  std::string serverTree;
  std::string previousTree;           // the tree the last publish wrote, when not serverTree
  std::vector<std::string> critical;  // globs: entries written as <critical>
  std::vector<std::string> once;      // globs: entries with once="once"
  std::vector<std::string> exclude;   // globs: files and folders left out
  std::string selfFile;               // the launcher binary for the self entry, or empty
  std::string selfPath;               // its manifest path; empty: its file name
  bool force = false;                 // compress every file again
  bool prune = false;                 // remove the .bz2 files that no entry names
  bool dryRun = false;                // tell what would change, write nothing
  unsigned jobs = 0;                  // compression threads; 0: one per core
  bool quiet = false;                 // no progress line even on a terminal
  // Ed25519 private keys (PEM) that sign files.xml into files.xml.sig; two while keys are
  // rotated. None: files.xml goes unsigned, and a files.xml.sig left by an earlier publish is
  // removed, since it no longer matches.
  std::vector<std::string> signingKeys;
};

// Returns the process exit code: 0 published, 1 refused or failed (told on stderr).
int Publish(const PublishOptions& options);
