#!/bin/sh
cd "$1" || exit 1
printf '%s' '<p>Clip &amp; more &eacute;</p><img src="http://a/1.jpg" id="imgid_0"><br>' > picture.html
printf '%s' '<table><tr><td>a<p>b<script>if (a<b) x="&amp;"</script><style>p>a{}</style><!-- c -->' > mixed.html
printf '%s' '<svg><foreignObject><b>x</b></foreignObject></svg><math><mi>x</mi></math><template>t</template>' > foreign.html
# A description cut off in an attribute's character reference (a finding: gumbo read past it).
printf '%s' '<b x=&amp' > cut-reference.html
# Plain markup the simple reader takes.
printf '%s' '<p>Ep 1 &amp; caf&#233; &lt;live&gt;</p><div class="t"><a href="http://s/w?v=1&x=2"><img src="http://p/1.jpg" alt=x/></a><br>Part</div><ul><li>a<li><b>b</b></ul><h2>c</h2>' > simple.html
