/* The system's part of a run that fails on its arguments, written in plain C
   with nothing else linked: the locale's two categories, the directory
   lock, the old ERROR.PSN's removal, the message file, one code-page
   conversion, the local time, and ERROR.PSN written whole and synced.
   scripts/measure-upload.sh times it beside `true`: with the start-up floor
   it is the least such a run can cost on the machine. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

int main(void) {
  setlocale(LC_CTYPE, "");
  setlocale(LC_MESSAGES, "");
  const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || flock(dir, LOCK_EX | LOCK_NB) != 0) return 1;
  unlink("ERROR.PSN");

  char text[8192];
  const int messages = open("posnet_pl.lng", O_RDONLY | O_CLOEXEC);
  const ssize_t size = messages < 0 ? -1 : read(messages, text, sizeof text);
  if (size < 0) return 1;
  close(messages);

  const iconv_t to_ansi = iconv_open("CP1250", "UTF-8");
  if (to_ansi == (iconv_t)-1) return 1;
  char word[] =
      "B\xc5\x82\xc4\x85"
      "d";
  char ansi[16];
  char* in = word;
  char* out = ansi;
  size_t in_left = strlen(word);
  size_t out_left = sizeof ansi;
  iconv(to_ansi, &in, &in_left, &out, &out_left);
  iconv_close(to_ansi);

  const time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y.%m.%d %H:%M", &local);

  const int file = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (file < 0) return 1;
  const size_t block = size > 120 ? 120 : (size_t)size;
  if (write(file, text, block) != (ssize_t)block || fsync(file) != 0) return 1;
  if (linkat(file, "", AT_FDCWD, "ERROR.PSN", AT_EMPTY_PATH) != 0) return 1;
  close(file);
  return 0;
}
