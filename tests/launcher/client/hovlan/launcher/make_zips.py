#!/usr/bin/env python3
"""Writes the zip archives the launcher tests read into the folder given as the only argument.

  pack.zip       a settings pack: cfg/defaults.blk, plugin-protocol-version.txt, a folder entry
  clash.zip      "Cfg\\Main.blk" then "cfg/main.blk": names that differ in case and separator
  truncated.zip  pack.zip without its last 30 bytes (the end-of-directory record is cut)
  claims3g.zip   one deflated entry whose headers claim 3 GiB of content
  scapp.zip      the page set: settings.dist.blk and a page
  big.zip        four entries of 40,000 bytes each (for the limits of a set)
  crc.zip        "bad.txt", whose stored bytes no longer match its CRC, then "good.txt"
"""
import os
import struct
import sys
import zipfile

DEFAULTS_BLK = 'quality:i=2\r\nfullscreen:b=yes\r\nname:t="Pilot"\r\nsound{\r\n  volume:r=0.5\r\n}\r\n'

DIST_BLK = ('language:t="English"\r\nchannel:t="stable"\r\n\r\n'
            'download{\r\n  seed:b=yes\r\n  down_limit:b=no\r\n  down_speed:i=0\r\n}\r\n')


def write(path, entries, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, 'w', method) as z:
        for name, data in entries:
            if data is None:
                z.writestr(zipfile.ZipInfo(name), b'')  # a folder entry: name ends in '/'
            else:
                z.writestr(name, data)


def claim_size(path, size):
    """Patches the uncompressed size of the only entry in both of its headers."""
    data = bytearray(open(path, 'rb').read())
    assert data[0:4] == b'PK\x03\x04'
    struct.pack_into('<I', data, 22, size)
    cd = data.rfind(b'PK\x01\x02')
    struct.pack_into('<I', data, cd + 24, size)
    open(path, 'wb').write(bytes(data))


def main(folder):
    os.makedirs(folder, exist_ok=True)
    j = lambda name: os.path.join(folder, name)
    write(j('pack.zip'), [('cfg/', None), ('cfg/defaults.blk', DEFAULTS_BLK),
                          ('cfg/plugin-protocol-version.txt', '3')])
    write(j('clash.zip'), [('Cfg\\Main.blk', 'first'), ('cfg/main.blk', 'second')])
    packed = open(j('pack.zip'), 'rb').read()
    open(j('truncated.zip'), 'wb').write(packed[:-30])
    write(j('claims3g.zip'), [('huge.bin', b'\0' * 1000)])
    claim_size(j('claims3g.zip'), 3 << 30)
    write(j('scapp.zip'), [('main.htm', '<html></html>'), ('settings.dist.blk', DIST_BLK)])
    write(j('big.zip'), [('part%d.bin' % i, bytes([i]) * 40000) for i in range(4)], zipfile.ZIP_STORED)
    write(j('crc.zip'), [('bad.txt', 'hello world'), ('good.txt', 'fine')], zipfile.ZIP_STORED)
    data = bytearray(open(j('crc.zip'), 'rb').read())
    at = data.find(b'hello world')
    data[at] ^= 0x20
    open(j('crc.zip'), 'wb').write(bytes(data))


if __name__ == '__main__':
    main(sys.argv[1])
