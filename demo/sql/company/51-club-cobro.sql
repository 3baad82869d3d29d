-- Counter collection of the club: the members' sex (member-type change filters by it), the
-- club's accounting model and outputs and a talonario without electronic authorisation. The
-- demo's pending fee 9102 (50-club.sql) is the one to collect, by VENDEDOR, whose collector row
-- (50-club.sql) collects for seller V1 into the cash account 1. Talonario 20 ('L') and 21 ('D')
-- come with 52-club-electronico.

ALTER TABLE GVA14 ADD SEXO VARCHAR(1) NULL;

INSERT INTO GVA43 (TALONARIO, COMPROB, DESCRIP, TIPO, SUCURSAL, PROXIMO, EDITA_NRO, DOC_ELECTR,
                   CONT_FISCA, DESTINO, NRO_DESDE, NRO_HASTA, FECHA_VTO, MET_CON_DE,
                   COMPROBANTE_CREDITO) VALUES
  (22, 'FAC', 'Facturas club mostrador', 'X', 22, '0JG26COFQT0LJ1EA', 0, 0, 0, 'I', 1, 99999999,
   NULL, '', 0);

UPDATE ClubParam SET cod_asiento_modelo_gv = 'VTA', calculo_comision = 0,
  comprobante_imprime_directo = 'N', reporte_comprobante_pdf = 'comprobante.fr3' WHERE ID = 1;
