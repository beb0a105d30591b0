"""Optimisation models for quantum and classical optimisers."""
