#include "Texture.h"

#include "Image.h"

const unsigned int CTexture::INVALID_ID = static_cast<unsigned int>(-2);

CTexture::CTexture(const std::string& path) : m_textureID(INVALID_ID), m_transparent(false) {
    m_pImage.reset(new CImage(path));
}

CTexture::~CTexture() = default;

void CTexture::registerGL() {}

bool CTexture::operator==(const CTexture& other) const {
    return m_pImage.get() == other.m_pImage.get() && m_textureID == other.m_textureID;
}

void CTexture::testInvariant() const {}
