# Dot plots with lumo-dotplot.
# dotplot-example: the bundled example as build/release/example-dotplot.svg
#   and doc/example-dotplot.png.
# dotplot-assembly: the Helicobacter pylori SJM180 draft assembly of Debian's
#   ragout-examples package against its finished genome, contigs ordered along
#   the genome, as doc/draft-assembly-dotplot.png.
.PHONY: dotplot-example dotplot-assembly

RAGOUT_HP = /usr/share/doc/ragout/examples/H.Pylori

dotplot-example: build
	./build/release/lumo $(EXAMPLE_Q) $(EXAMPLE_S) -d 2 > build/release/example-tabular.txt
	./build/release/lumo-dotplot build/release/example-tabular.txt $(EXAMPLE_Q) $(EXAMPLE_S) \
	  -o build/release/example-dotplot.svg
	./build/release/lumo-dotplot build/release/example-tabular.txt $(EXAMPLE_Q) $(EXAMPLE_S) \
	  -o doc/example-dotplot.png

dotplot-assembly: build
	@test -f $(RAGOUT_HP)/SJM180_contigs.fasta.gz || \
	  { echo "the Debian package ragout-examples is not installed"; exit 1; }
	gzip -dc $(RAGOUT_HP)/SJM180_contigs.fasta.gz > build/release/SJM180_contigs.fasta
	gzip -dc $(RAGOUT_HP)/references/SJM180.fasta.gz > build/release/SJM180.fasta
	./build/release/lumo build/release/SJM180_contigs.fasta build/release/SJM180.fasta -d 5 \
	  > build/release/SJM180_contigs.psl
	./build/release/lumo-dotplot --min-length 1000 -o doc/draft-assembly-dotplot.png \
	  build/release/SJM180_contigs.psl build/release/SJM180_contigs.fasta build/release/SJM180.fasta
