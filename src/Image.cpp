#include "Image.h"

#include "Exception.h"

CImage::CImage(const std::string& path) : m_pSurface(nullptr) { throw CImageLoadException(path); }

CImage::~CImage() {}

bool CImage::isTransparent() const { return false; }

void CImage::convertPixelFormat() {}

void CImage::testInvariant() const {}

SDL_Surface* CImage::getSurface() const { return m_pSurface; }
