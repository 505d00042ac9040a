// MappedFile.h - a whole regular file mapped read-only into memory.
#ifndef TESSALOOM_MAPPEDFILE_H
#define TESSALOOM_MAPPEDFILE_H
#endif
