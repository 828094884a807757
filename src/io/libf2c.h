// The part of libf2c's run-time interface the record I/O layer uses. f2c.h
// declares the control blocks; the entry points are declared here, and the
// statement state and FORMAT codes as fio.h and fmt.h of the sources in
// third_party/libf2c define them (those headers' one-letter macros cannot be
// included in C++).
#pragma once

#include "libf2c/f2c.h"

#include <cstdio>

extern "C" {
integer s_wsfe(cilist*);
integer e_wsfe(void);
integer s_rsfe(cilist*);
integer e_rsfe(void);
integer s_wsle(cilist*);
integer e_wsle(void);
integer s_rsle(cilist*);
integer e_rsle(void);
integer s_wsfi(icilist*);
integer e_wsfi(void);
integer s_rsfi(icilist*);
integer e_rsfi(void);
integer do_fio(ftnint* number, char* item, ftnlen length);
integer do_lio(ftnint* type, ftnint* number, char* item, ftnlen length);
integer f_open(olist*);
integer f_clos(cllist*);
integer f_inqu(inlist*);
integer f_rew(alist*);
integer flush_(void);
void f_init(void);
extern char* F_err[];
// libf2c's fatal stop, defined by the layer (record_io.cpp); libf2c's sources
// are compiled with exceptions, so the stop it throws passes through them.
void sig_die(const char* text, int kill);
extern int f__init;

// A logical unit as fio.h defines it (NON_UNIX_STDIO, not MSDOS): the layer
// reads the file of a unit as bytes for readers with record rules of their
// own, and connects units to files it opened itself.
struct f2c_unit {
  FILE* ufd;  // 0: not connected
  char* ufnm;
  long uinode;
  int udev;
  int url;
  flag useek;
  flag ufmt;
  flag urw;  // 1 can read, 2 can write, 3 both
  flag ublnk;
  flag uend;  // a read met the end of the file
  flag uwrt;  // the last transfer was a write
  flag uscrtch;
};
extern f2c_unit f__units[];
int f__canseek(FILE*);

// One parsed FORMAT item, as libf2c's formatted transfers see it.
struct syl {
  int op;  // the descriptor (kEditF, ...)
  int p1;  // its width
  union {
    int i[2];  // decimals, exponent digits
    char* s;
  } p2;
};
// Statement state the layer reads or routes; libf2c sets the routines when a
// statement starts: the edit routine of the data descriptors, the character
// source of a formatted read and the sink of a formatted write. Besides them
// the file of an external statement, the position in the record and the
// number of an internal record; and the routine that starts a new record.
extern int (*f__doed)(struct syl*, char*, ftnlen);
extern int (*f__donewrec)(void);
extern int (*f__getn)(void);
extern void (*f__putn)(int);
extern FILE* f__cf;
extern int f__recpos;
extern int f__icnum;
}

// Codes of libf2c's data descriptors.
inline constexpr int kEditI = 7;
inline constexpr int kEditIm = 10;  // Iw.m
inline constexpr int kEditF = 23;
inline constexpr int kEditE = 24;
inline constexpr int kEditEw = 25;  // Ew.dEe
inline constexpr int kEditD = 26;
inline constexpr int kEditG = 27;
inline constexpr int kEditGw = 28;  // Gw.dEe
inline constexpr int kEditL = 29;
inline constexpr int kEditA = 30;
inline constexpr int kEditAw = 31;
inline constexpr int kEditO = 32;
inline constexpr int kEditOm = 34;
inline constexpr int kEditZ = 35;
inline constexpr int kEditZm = 36;

// List-directed item type codes of libf2c.
inline constexpr ftnint kTypeInteger = 3;
inline constexpr ftnint kTypeReal = 4;
inline constexpr ftnint kTypeDouble = 5;
inline constexpr ftnint kTypeCharacter = 9;
// libf2c's own error codes run from 100 to this; lower codes are errno values.
inline constexpr int kLastLibf2cError = 131;
