// Plain engine value types: vectors, boxes, a 4x3 matrix and colours. They carry data only; the
// type-safe printf prints them in fixed forms and DataBlock stores them as parameters.
#pragma once

struct Point2
{
  float x, y;
};

struct Point3
{
  float x, y, z;
};

struct Point4
{
  float x, y, z, w;
};

struct IPoint2
{
  int x, y;
};

struct IPoint3
{
  int x, y, z;
};

struct IPoint4
{
  int x, y, z, w;
};

// Four rows of three floats, in storage order (three axis rows, then the position row).
struct TMatrix
{
  float m[4][3];
};

// A 32-bit colour stored as 0xAARRGGBB.
struct E3DCOLOR
{
  unsigned u;

  constexpr unsigned r() const { return (u >> 16) & 0xFF; }
  constexpr unsigned g() const { return (u >> 8) & 0xFF; }
  constexpr unsigned b() const { return u & 0xFF; }
  constexpr unsigned a() const { return u >> 24; }
};

struct Color3
{
  float r, g, b;
};

struct Color4
{
  float r, g, b, a;
};

// Boxes hold the low corner in lim[0] and the high corner in lim[1].
struct BBox2
{
  Point2 lim[2];
};

struct BBox3
{
  Point3 lim[2];
};

struct IBBox2
{
  IPoint2 lim[2];
};

struct IBBox3
{
  IPoint3 lim[2];
};
