#!/usr/bin/python3
"""Builds an inpainting generator of Big LaMa's structure with random weights and
saves it as the downloadable network file is made: a wrapper whose
forward(image, mask) returns mask * predicted + (1 - mask) * image, traced with
torch.jit.trace on a 1 x 3 x 120 x 120 example, without a lama_io.json.

A traced graph is what the tracer records, not what TorchScript source gives:
every convolution is aten::_convolution, batch norms are aten::batch_norm,
reflect padding is aten::reflection_pad2d or aten::pad, and the Fourier units
are fft_rfftn, stack, permute, view, select, complex and fft_irfftn with
aten::size calls between. Kestro's graph rewrites must meet that form.

    traced_generator.py small OUTPUT   # a few blocks and channels, for tests
    traced_generator.py full OUTPUT    # Big LaMa's shape (about 51 M parameters)
"""

import argparse
import os
import sys

import torch
import torch.nn as nn
import torch.nn.functional as F

# The spread of the pixels before the sigmoid: with a standard deviation of
# 2.5, about nine pixels in ten fall between 0.02 and 0.98.
PIXEL_SPREAD = 2.5


class ReflectConv(nn.Module):
    """A convolution on a reflect-padded map, padded by F.pad (aten::pad with
    mode "reflect" in a 1.13 trace)."""

    def __init__(self, inputs, outputs, kernel, stride=1):
        super().__init__()
        self.padding = kernel // 2
        self.conv = nn.Conv2d(inputs, outputs, kernel, stride, bias=False)

    def forward(self, x):
        if self.padding:
            p = self.padding
            x = F.pad(x, (p, p, p, p), mode="reflect")
        return self.conv(x)


class FourierUnit(nn.Module):
    """A 1 x 1 convolution on the real and imaginary planes of a map's real FFT."""

    def __init__(self, channels):
        super().__init__()
        self.conv = nn.Conv2d(2 * channels, 2 * channels, 1, bias=False)
        self.bn = nn.BatchNorm2d(2 * channels)

    def forward(self, x):
        batch = x.shape[0]
        spectrum = torch.fft.rfftn(x, dim=(-2, -1), norm="ortho")
        planes = torch.stack((spectrum.real, spectrum.imag), dim=-1)  # b, c, h, w/2+1, 2
        planes = planes.permute(0, 1, 4, 2, 3).contiguous()
        planes = planes.view((batch, -1) + planes.size()[3:])
        planes = torch.relu(self.bn(self.conv(planes)))
        planes = planes.view((batch, -1, 2) + planes.size()[2:]).permute(0, 1, 3, 4, 2).contiguous()
        spectrum = torch.complex(planes[..., 0], planes[..., 1])
        return torch.fft.irfftn(spectrum, s=x.shape[-2:], dim=(-2, -1), norm="ortho")


class SpectralTransform(nn.Module):
    def __init__(self, inputs, outputs):
        super().__init__()
        half = outputs // 2
        self.conv1 = nn.Conv2d(inputs, half, 1, bias=False)
        self.bn1 = nn.BatchNorm2d(half)
        self.fu = FourierUnit(half)
        self.conv2 = nn.Conv2d(half, outputs, 1, bias=False)

    def forward(self, x):
        x = torch.relu(self.bn1(self.conv1(x)))
        return self.conv2(x + self.fu(x))


class FFC(nn.Module):
    """A fast Fourier convolution with its norms and ReLUs: a quarter of the
    channels local, the rest global."""

    def __init__(self, channels):
        super().__init__()
        local = channels // 4
        glob = channels - local
        self.l2l = ReflectConv(local, local, 3)
        self.l2g = ReflectConv(local, glob, 3)
        self.g2l = ReflectConv(glob, local, 3)
        self.g2g = SpectralTransform(glob, glob)
        self.bn_l = nn.BatchNorm2d(local)
        self.bn_g = nn.BatchNorm2d(glob)

    def forward(self, xl, xg):
        yl = self.l2l(xl) + self.g2l(xg)
        yg = self.l2g(xl) + self.g2g(xg)
        return torch.relu(self.bn_l(yl)), torch.relu(self.bn_g(yg))


class ResidualBlock(nn.Module):
    def __init__(self, channels):
        super().__init__()
        self.first = FFC(channels)
        self.second = FFC(channels)

    def forward(self, xl, xg):
        yl, yg = self.first(xl, xg)
        yl, yg = self.second(yl, yg)
        return xl + yl, xg + yg


class Generator(nn.Module):
    def __init__(self, stem, downsamplings, blocks):
        super().__init__()
        channels = stem
        self.stem = nn.Conv2d(4, channels, 7)
        self.stem_bn = nn.BatchNorm2d(channels)
        down = []
        for _ in range(downsamplings):
            down += [nn.Conv2d(channels, channels * 2, 3, 2, 1), nn.BatchNorm2d(channels * 2), nn.ReLU()]
            channels *= 2
        self.down = nn.Sequential(*down)
        self.local = channels // 4
        self.blocks = nn.ModuleList([ResidualBlock(channels) for _ in range(blocks)])
        up = []
        for _ in range(downsamplings):
            up += [nn.ConvTranspose2d(channels, channels // 2, 3, 2, 1, 1), nn.BatchNorm2d(channels // 2), nn.ReLU()]
            channels //= 2
        self.up = nn.Sequential(*up)
        self.head = nn.Conv2d(channels, 3, 7)

    def logits(self, x):
        # The stem's and head's padding as older tracers record it.
        x = torch.relu(self.stem_bn(self.stem(torch._C._nn.reflection_pad2d(x, [3, 3, 3, 3]))))
        x = self.down(x)
        xl, xg = x[:, : self.local], x[:, self.local :]
        for block in self.blocks:
            xl, xg = block(xl, xg)
        x = self.up(torch.cat([xl, xg], 1))
        return self.head(torch._C._nn.reflection_pad2d(x, [3, 3, 3, 3]))

    def forward(self, x):
        return torch.sigmoid(self.logits(x))


class Inpainter(nn.Module):
    def __init__(self, generator):
        super().__init__()
        self.generator = generator

    def forward(self, image, mask):
        masked = image * (1 - mask)
        predicted = self.generator(torch.cat([masked, mask], dim=1))
        return mask * predicted + (1 - mask) * image


def calibrate(generator, size):
    """Random weights shrink or grow activations from layer to layer, where
    trained ones keep them in range. One pass with every norm taking the
    statistics of what reaches it (momentum 1) sets it to normalise that, as a
    trained network's norms do; the head is then scaled so the pixels span the
    whole of [0, 1]."""
    torch.manual_seed(4)
    image = torch.rand(1, 3, size, size)
    mask = (torch.rand(1, 1, size, size) > 0.8).float()
    x = torch.cat([image * (1 - mask), mask], dim=1)
    for module in generator.modules():
        if isinstance(module, nn.BatchNorm2d):
            module.momentum = 1.0
            with torch.no_grad():
                module.weight.uniform_(0.8, 1.2)
                module.bias.uniform_(-0.1, 0.1)
    generator.train()
    with torch.no_grad():
        generator.logits(x)
    generator.eval()
    for module in generator.modules():
        if isinstance(module, nn.BatchNorm2d):
            module.momentum = 0.1
    with torch.no_grad():
        logits = generator.logits(x)
        scale = PIXEL_SPREAD / float(logits.std())
        generator.head.weight.mul_(scale)
        generator.head.bias.mul_(scale).sub_(float(logits.mean()) * scale)


SHAPES = {
    # stem channels, down-samplings (each doubling the channels), residual blocks
    "small": (8, 2, 1),
    "full": (64, 3, 18),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("shape", choices=sorted(SHAPES))
    parser.add_argument("output")
    arguments = parser.parse_args()

    torch.manual_seed(1)
    # Building and calibrating is quick on a few threads; the machine may be busy.
    torch.set_num_threads(min(4, torch.get_num_threads()))
    generator = Generator(*SHAPES[arguments.shape])
    calibrate(generator, 256 if arguments.shape == "full" else 128)
    wrapper = Inpainter(generator).eval()
    image = torch.rand(1, 3, 120, 120)
    mask = (torch.rand(1, 1, 120, 120) > 0.5).float()
    with torch.no_grad():
        traced = torch.jit.trace(wrapper, (image, mask), strict=False, check_trace=False)
    # Written next to its place and moved there, so an interrupted build leaves no half file.
    partial = arguments.output + ".partial"
    traced.save(partial)
    os.replace(partial, arguments.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
